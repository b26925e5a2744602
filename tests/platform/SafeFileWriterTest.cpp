#include "platform/core/SafeFileWriter.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/core/Failure.h"
#include "platform/core/RtfWriter.h"
#include "support/Child.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

using testing::readBytes;
using testing::TempDir;

constexpr uid_t kNobody = 65534;
const std::string kOld = "old content\r\nthat must survive\n";

void save(const std::string& name, std::string_view content) {
    SafeFileWriter file(name);
    file.write(content);
    file.commit();
}

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}

// The failure text action meets in a child process run as the user nobody.
std::string failureAsNobody(const std::function<void()>& action) {
    return testing::textFromChild([&] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        return failureOf(action);
    });
}

class SafeFileWriterTest : public ::testing::Test {
protected:
    std::string cannotCreate(const std::string& name) { return "Cannot create file " + name; }

    TempDir dir;
};

TEST_F(SafeFileWriterTest, RefusesWhatItCannotCreateAndLeavesEverythingAsItWas) {
    const std::string readOnly = dir.write("read-only.rtf", kOld);
    ::chmod(readOnly.c_str(), 0444);
    std::filesystem::create_directory(dir.file("folder"));
    ::mkfifo(dir.file("fifo").c_str(), 0666);
    std::filesystem::create_symlink("loop-b", dir.file("loop-a"));
    std::filesystem::create_symlink("loop-a", dir.file("loop-b"));
    const auto before = listing(dir.path());

    // The read-only file is refused even though root could write it.
    const std::string names[] = {
        dir.file("no-such-folder/out.rtf"),
        dir.file("folder"),
        dir.file("folder/"),
        readOnly,
        dir.file("fifo"),
        dir.file("loop-a"),
        dir.file("read-only.rtf/inside"),
        "",
    };
    for (const std::string& name : names) {
        EXPECT_EQ(failureOf([&] { save(name, "new"); }), cannotCreate(name)) << name;
    }
    EXPECT_EQ(readBytes(readOnly), kOld);
    EXPECT_EQ(modeOf(readOnly) & 07777, 0444u);
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_TRUE(listing(dir.file("folder")).empty());
}

TEST_F(SafeFileWriterTest, RefusesWhatThisUserMayNotWrite) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    ::chmod(dir.path().c_str(), 0755);
    const std::string othersFile = dir.write("root-only.rtf", kOld);
    ::chmod(othersFile.c_str(), 0644);
    // Writable by everyone, but in a folder where nobody may create the
    // temporary.
    const std::string inLockedFolder = dir.write("open.rtf", kOld);
    ::chmod(inLockedFolder.c_str(), 0666);
    const auto before = listing(dir.path());

    for (const std::string& name : {othersFile, inLockedFolder, dir.file("new.rtf")}) {
        EXPECT_EQ(failureAsNobody([&] { save(name, "new"); }), cannotCreate(name));
    }
    EXPECT_EQ(readBytes(othersFile), kOld);
    EXPECT_EQ(readBytes(inLockedFolder), kOld);
    EXPECT_EQ(listing(dir.path()), before);
}

TEST_F(SafeFileWriterTest, FailureWhileWritingKeepsTheOldFile) {
    const std::string target = dir.write("doc.rtf", kOld);
    // A writer whose output breaks off after a few pieces, as a document
    // source that reports an error would.
    class BreakingSink : public ByteSink {
    public:
        explicit BreakingSink(ByteSink& file) : file_(file) {}
        void write(std::string_view piece) override {
            if (++pieces_ > 3)
                throw Failure("Failed to Save Stream");
            file_.write(piece);
        }

    private:
        ByteSink& file_;
        int pieces_ = 0;
    };
    const std::string text = failureOf([&] {
        SafeFileWriter file(target);
        BreakingSink sink(file);
        RtfWriter rtf(sink, {});
        for (int i = 0; i < 100'000; ++i)
            rtf.paragraph(u"a line of the document");
        rtf.finish();
        file.commit();
    });
    EXPECT_EQ(text, "Failed to Save Stream");
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"doc.rtf"});
}

// A real full disk: a small tmpfs, which only root may mount.
TEST_F(SafeFileWriterTest, FullDiskFailsTheSaveAndKeepsTheOldFile) {
    const std::string point = dir.file("small");
    std::filesystem::create_directory(point);
    if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    }
    struct Unmount {
        std::string point;
        ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
    } unmount{point};
    const std::string target = point + "/doc.rtf";
    save(target, kOld);

    const std::string piece(16 * 1024, 'x');
    std::string text = failureOf([&] {
        SafeFileWriter file(target);
        for (int i = 0; i < 64; ++i)
            file.write(piece);
        file.commit();
    });
    EXPECT_EQ(text, "Failed to Save Stream");
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(listing(point), std::vector<std::string>{"doc.rtf"});
    // The space taken by the temporary is free again.
    save(target, piece);
    EXPECT_EQ(readBytes(target), piece);
}

TEST_F(SafeFileWriterTest, WritesNewAndReplacedFilesWithTheirModes) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const std::string fresh = dir.file("fresh.rtf");
    save(fresh, "first");
    EXPECT_EQ(readBytes(fresh), "first");
    EXPECT_EQ(modeOf(fresh) & 07777, 0666u & ~mask);

    for (const mode_t mode : {0600u, 0640u, 0604u, 0222u, 0777u}) {
        const std::string target = dir.write("kept.rtf", kOld);
        ::chmod(target.c_str(), mode);
        save(target, "replaced");
        EXPECT_EQ(readBytes(target), "replaced") << mode;
        EXPECT_EQ(modeOf(target) & 07777, mode);
    }
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"fresh.rtf", "kept.rtf"}));
}

TEST_F(SafeFileWriterTest, ReplacedFileKeepsItsOwnerWhenRootSaves) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const std::string target = dir.write("theirs.rtf", kOld);
    ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
    save(target, "replaced");
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
}

TEST_F(SafeFileWriterTest, FollowsSymbolicLinks) {
    std::filesystem::create_directory(dir.file("real"));
    const std::string target = dir.write("real/doc.rtf", kOld);
    ::chmod(target.c_str(), 0640);
    std::filesystem::create_symlink("real/doc.rtf", dir.file("relative"));
    std::filesystem::create_symlink(target, dir.file("absolute"));
    std::filesystem::create_symlink("relative", dir.file("chain"));
    std::filesystem::create_symlink("real/new.rtf", dir.file("dangling"));

    for (const char* link : {"relative", "absolute", "chain"}) {
        save(dir.file(link), link);
        EXPECT_EQ(readBytes(target), link);
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link)));
        EXPECT_EQ(modeOf(target) & 07777, 0640u);
    }
    save(dir.file("dangling"), "created");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling")));
    EXPECT_EQ(readBytes(dir.file("real/new.rtf")), "created");
    EXPECT_EQ(listing(dir.file("real")), (std::vector<std::string>{"doc.rtf", "new.rtf"}));
}

TEST_F(SafeFileWriterTest, AbandonedWriterLeavesNothing) {
    const std::string target = dir.write("doc.rtf", kOld);
    {
        SafeFileWriter file(target);
        file.write("half a document");
        EXPECT_EQ(listing(dir.path()).size(), 2u);  // the temporary beside it
    }
    {
        SafeFileWriter file(dir.file("never.rtf"));
        file.write("nothing");
    }
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"doc.rtf"});
}

}  // namespace
}  // namespace glimwick
