// A read that fails part-way through a file, as a failing disk does.
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "support/Descriptors.h"
#include "support/WindowFixture.h"

namespace {

// No file a test can make fails to read part-way, so this program's read()
// fails on the one file chosen here once it has given so many of its bytes.
struct FailingFile {
    std::atomic<bool> active{false};
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t failAfter = 0;
    std::size_t given = 0;
};
FailingFile failing;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    struct stat info {};
    if (!failing.active || ::fstat(fd, &info) != 0 || info.st_dev != failing.device ||
        info.st_ino != failing.inode) {
        return real(fd, buffer, size);
    }
    if (failing.given >= failing.failAfter) {
        errno = EIO;
        return -1;
    }
    const ssize_t n = real(fd, buffer, std::min(size, failing.failAfter - failing.given));
    if (n > 0)
        failing.given += std::size_t(n);
    return n;
}

namespace glimwick {
namespace {

using ReadError = testing::WindowFixture;

// The box keeps the lines emitted before the failure (the characters still
// pending are lost), the working name is the chosen path itself, the
// caption stays, and the file is closed.
TEST_F(ReadError, PartWayKeepsTheLinesBeforeAndClosesTheFile) {
    std::string bytes;
    QString lines;
    for (int i = 0; i < 1000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %04d", i);
        bytes += std::string(line) + '\r';  // 10 bytes a line
        if (i < 500)
            lines += QString::fromLatin1(line) + '\n';
    }
    const std::string path = dir.write("failing.doc", bytes);
    const struct {
        std::size_t failAfter;
        QString text;
    } rows[] = {
        {0, ""},
        // Past the first blocks, in the middle of line 500.
        {5005, lines},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failAfter);
        form->setWindowTitle("Glimwick - before.txt");
        scripted.messages.shown.clear();
        const int before = testing::openDescriptors();
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        failing.device = info.st_dev;
        failing.inode = info.st_ino;
        failing.failAfter = row.failAfter;
        failing.given = 0;
        failing.active = true;
        scripted.files.choose(QString::fromStdString(path));
        click("FileOpenItem");
        failing.active = false;

        EXPECT_EQ(boxText(), row.text);
        EXPECT_EQ(scripted.messages.errors(), std::vector<QString>{"I/O error 5."});
        EXPECT_EQ(CurrentFile, QString::fromStdString(path));
        EXPECT_EQ(form->windowTitle(), "Glimwick - before.txt");
        EXPECT_EQ(testing::descriptorsOf(path), 0);
        EXPECT_EQ(testing::openDescriptors(), before);
    }
}

}  // namespace
}  // namespace glimwick
