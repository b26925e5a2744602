/*
 * Checks that FileReader delivers a file's bytes in blocks, waits on a FIFO for its writer, and
 * turns system errors into the texts of Failure. openFailure() opens, reads and closes a path and
 * returns the text, empty on success; failureInChild() does the same in a child process, where a
 * changed limit or user id cannot affect later tests. Where a FIFO needs a writer, a second thread
 * plays it, so that the reader can be watched before the writer connects and while it is silent.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/Failure.h"
#include "platform/core/FileReader.h"
#include "support/Child.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

using testing::TempDir;

// Reads to the end instead of merely opening: on Linux a folder can be opened for reading and
// fails at the first read with EISDIR. Exceptions other than Failure pass through.
std::string openFailure(const std::string& path) {
    try {
        FileReader reader = FileReader::open(path);
        reader.readBlocks([](std::string_view) {});
        reader.close();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

// The failure text of reading path in a child process made ready by prepare.
std::string failureInChild(void (*prepare)(), const std::string& path) {
    return testing::textFromChild([&] {
        prepare();
        return openFailure(path);
    });
}

TEST(ReadFailureText, NativeErrorsMapToTheirTexts) {
    struct Row {
        int error;
        bool folderMissing;
        const char* text;
    };
    // folderMissing splits ENOENT in two, while ENOTDIR gives "Invalid filename" without it.
    // Errors with no wording of their own fall back to their number, so the last three rows hold
    // Linux's values, EISDIR being 21.
    const Row rows[] = {
        {ENOENT, false, "File not found"},
        {ENOENT, true, "Invalid filename"},
        {ENOTDIR, false, "Invalid filename"},
        {EMFILE, false, "Too many open files"},
        {ENFILE, false, "Too many open files"},
        {EACCES, false, "File access denied"},
        {EPERM, false, "File access denied"},
        {EISDIR, false, "I/O error 21"},
        {EIO, false, "I/O error 5"},
        {EBUSY, false, "I/O error 16"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(readFailureText(row.error, row.folderMissing), row.text) << row.error;
    }
}

TEST(FileReader, RealFailuresGiveTheirTexts) {
    TempDir dir;
    dir.write("present", "x");
    EXPECT_EQ(openFailure(dir.file("missing.doc")), "File not found");
    EXPECT_EQ(openFailure(dir.file("no-such-folder/file.doc")), "Invalid filename");
    // present is a file, so using it as a folder gives ENOTDIR.
    EXPECT_EQ(openFailure(dir.file("present/file.doc")), "Invalid filename");
    EXPECT_EQ(openFailure(dir.path().string()), "I/O error 21");
}

TEST(FileReader, TooManyOpenFiles) {
#ifdef GLIMWICK_UBSAN
    // UBSan checks a dynamic type by probing memory through a pipe; with no
    // descriptor left that probe fails and every check reports a false
    // "invalid vptr", the one in Failure's constructor included.
    GTEST_SKIP() << "UBSan's vptr check needs free descriptors";
#endif
    TempDir dir;
    const std::string path = dir.write("file", "x");
    const std::string text = failureInChild(
        [] {
            // The limit is one above the highest number a new descriptor may get, so 3 leaves 0, 1
            // and 2, and nothing more can be opened. Descriptors that are already open keep
            // working.
            const rlimit none{3, 3};
            ::setrlimit(RLIMIT_NOFILE, &none);
        },
        path);
    EXPECT_EQ(text, "Too many open files");
}

TEST(FileReader, AccessDeniedWithoutReadPermission) {
    TempDir dir;
    const std::string path = dir.write("secret", "x");
    ::chmod(path.c_str(), 0);
    ::chmod(dir.path().c_str(), 0755);
    // Root reads anything; the check needs an ordinary user.
    const std::string text = failureInChild(
        [] {
            // The directory was made searchable for other users above: otherwise the user switched
            // to could be stopped at the folder and get the same text for the wrong reason. If
            // switching fails, the child ends without a text and the comparison fails.
            if (::geteuid() == 0 && ::setuid(65534) != 0)
                ::_exit(1);
        },
        path);
    EXPECT_EQ(text, "File access denied");
}

TEST(FileReader, ReadsInBlocksUntilTheEnd) {
    TempDir dir;
    for (const std::size_t size : {0u, 1u, 2048u, 4096u, 5000u}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7);
        const std::string path = dir.write("data", bytes);
        FileReader reader = FileReader::open(path);
        std::vector<std::size_t> blocks;
        std::string back;
        reader.readBlocks([&](std::string_view block) {
            blocks.push_back(block.size());
            back += block;
        });
        reader.close();
        EXPECT_EQ(back, bytes);
        // Written as i + 1 < size() because size() - 1 would wrap around for the empty file, which
        // has no blocks.
        for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
            EXPECT_EQ(blocks[i], ReadBlockSize);
        // Rounds up: with 2048-byte blocks 5000 bytes make (5000 + 2047) / 2048 = 3, of 2048, 2048
        // and 904 bytes, and an empty file makes none.
        EXPECT_EQ(blocks.size(), (size + ReadBlockSize - 1) / ReadBlockSize);
    }
}

TEST(FileReader, ReadOnlyFileIsReadAndLeftAlone) {
    TempDir dir;
    const std::string path = dir.write("kept.txt", "hello\r\n");
    ::chmod(path.c_str(), 0444);
    struct stat before {};
    ::stat(path.c_str(), &before);
    EXPECT_EQ(openFailure(path), "");
    FileReader reader = FileReader::open(path);
    std::string read;
    reader.readBlocks([&read](std::string_view block) { read += block; });
    reader.close();
    EXPECT_EQ(read, "hello\r\n");
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(testing::readBytes(path), "hello\r\n");
}

// A FIFO opens at once; its reading waits, as cat's does, for a writer that
// comes later and for one that is connected but silent.
TEST(FileReader, FifoWaitsForItsWriter) {
    using namespace std::chrono_literals;
    TempDir dir;
    const std::string path = dir.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    FileReader reader = FileReader::open(path);
    EXPECT_FALSE(reader.waitReadable(50ms));  // no writer yet
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    // Connects after 100 ms, so that the first read() below can start with no writer, and then
    // stays silent until a byte arrives through wake. That holds the connected but silent state
    // for as long as the test looks at it.
    std::thread writer([&] {
        std::this_thread::sleep_for(100ms);
        const int fd = ::open(path.c_str(), O_WRONLY);
        (void)!::write(fd, "data\r", 5);
        char go;
        (void)!::read(wake[0], &go, 1);  // silent until told
        (void)!::write(fd, "more", 4);
        ::close(fd);
    });
    char buffer[64];
    const std::size_t first = reader.read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, first), "data\r");
    EXPECT_FALSE(reader.waitReadable(50ms));  // connected, silent
    (void)!::write(wake[1], "g", 1);
    EXPECT_TRUE(reader.waitReadable(-1ms));
    std::string rest;
    reader.readBlocks([&](std::string_view block) { rest += block; });
    writer.join();
    EXPECT_EQ(rest, "more");
    reader.close();
    ::close(wake[0]);
    ::close(wake[1]);
}

// What a window needs to stay responsive and to offer Cancel while a read
// waits: something to do every slice, and a way out.
TEST(FileReader, WaitingReadRunsTheIdleWorkAndMayBeAbandoned) {
    using namespace std::chrono_literals;
    TempDir dir;
    const std::string path = dir.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    FileReader reader = FileReader::open(path);
    int idle = 0;
    // The exception leaves through read(), which is the way out of the wait; with no writer
    // coming, nothing else here would end it.
    reader.whileWaiting(10ms, [&] {
        if (++idle == 3)
            throw Abort();
    });
    char buffer[16];
    EXPECT_THROW(reader.read(buffer, sizeof buffer), Abort);  // no writer ever came
    EXPECT_EQ(idle, 3);

    // A file never waits: the idle work does not run.
    FileReader file = FileReader::open(dir.write("file", "abc"));
    // Throws on the first call, so the plain returns below prove that it was not called: 3 bytes,
    // then 0 for the end.
    file.whileWaiting(10ms, [] { throw Abort(); });
    EXPECT_EQ(file.read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0u);
}

TEST(FileReader, FifoWhoseWriterLeavesWithoutDataEnds) {
    TempDir dir;
    const std::string path = dir.file("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    FileReader reader = FileReader::open(path);
    std::thread writer([&] { ::close(::open(path.c_str(), O_WRONLY)); });
    char buffer[16];
    // The writer may have come and gone before read() starts. Either way 0 is expected, the end,
    // and not another wait for a writer.
    EXPECT_EQ(reader.read(buffer, sizeof buffer), 0u);
    writer.join();
}

TEST(FileReader, RegularFileIsReadyAtOnce) {
    TempDir dir;
    FileReader reader = FileReader::open(dir.write("file", "x"));
    EXPECT_TRUE(reader.waitReadable(std::chrono::milliseconds(0)));
    EXPECT_TRUE(reader.isRegularFile());
    EXPECT_EQ(reader.size(), 1u);
}

}  // namespace
}  // namespace glimwick
