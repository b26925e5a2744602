/*
 * Saves through SafeFileWriter to real files, links, FIFOs, devices and small mounted disks, and
 * compares what the file system holds before and after. The expectations cover three ways to
 * write: a temporary beside the target that takes its place, a rewrite of the same inode after a
 * measuring pass, and a straight write to a stream. Small helpers turn a save into its failure
 * text, and a child process makes the saves that must run as another user. SaveTargetTest puts a
 * table of target kinds through one sequence: build the target, skip what this machine cannot do,
 * take a snapshot, save, and compare with a second snapshot. The last tests check what the writer
 * reports about its progress while a save can still be abandoned.
 */
#include "platform/core/SafeFileWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/Failure.h"
#include "platform/core/RtfWriter.h"
#include "support/Child.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

using testing::readBytes;
using testing::SmallDisk;
using testing::TempDir;

// Used as both user and group id, the number Linux systems commonly give to nobody.
constexpr uid_t kNobody = 65534;
// Holds both kinds of line end, so a newline translation would show. At 31 bytes it is longer than
// "new text", so a rewrite that did not cut the file to its new length would leave a visible tail.
const std::string kOld = "old content\r\nthat must survive\n";

// The callback can run twice, since a rewrite in place is preceded by a measuring pass, so it must
// write the same bytes each time.
void save(const std::string& name, std::string_view content) {
    SafeFileWriter file(name);
    file.save([&](ByteSink& sink) { sink.write(content); });
}

// An empty result means that the action threw nothing. An exception that is not a Failure passes
// through and fails the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

// Names of the direct entries, hidden ones included, so a temporary left behind shows up whatever
// it is called. Sorting is needed because directory_iterator promises no order.
std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Describes a link itself, not what it points to. The result includes the file type bits, so
// callers that want the permissions mask it with 07777.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}

// Uses lstat like modeOf(), so a link that has been replaced by a file cannot pass for the link.
struct stat statOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// The failure text action meets in a child process run as the user nobody.
std::string failureAsNobody(const std::function<void()>& action) {
    return testing::textFromChild([&] {
        // The group has to change first: once the user id is no longer root's, setgid would be
        // refused.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        // Changes the child makes on disk stay, but its memory is lost, so the failure travels
        // back as text.
        return failureOf(action);
    });
}

// Whether the user nobody can reach path at all: a root folder of mode 0700
// (a chroot made with mktemp) keeps every other user out of every file.
bool nobodyReaches(const std::string& path) {
    // The check needs a child too, because a process that has given up root cannot take it back.
    // access() judges by the real user id, which setuid changes as well when root calls it.
    return testing::textFromChild([&] {
               if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                   ::_exit(1);
               return std::string(::access(path.c_str(), X_OK) == 0 ? "yes" : "no");
           }) == "yes";
}

// gtest builds a new fixture for each test, so each one has a TempDir of its own and can compare
// its listing with an exact set of names.
class SafeFileWriterTest : public ::testing::Test {
protected:
    // The message repeats the name as the caller gave it, not the path it resolves to.
    std::string cannotCreate(const std::string& name) { return "Cannot create file " + name; }

    TempDir dir;
};

TEST_F(SafeFileWriterTest, RefusesWhatItCannotCreateAndLeavesEverythingAsItWas) {
    // A read-only file that already has content, to show that a refusal leaves both its bytes and
    // its mode alone.
    const std::string readOnly = dir.write("read-only.rtf", kOld);
    ::chmod(readOnly.c_str(), 0444);
    std::filesystem::create_directory(dir.file("folder"));
    // The two links point to each other, so resolving either one never reaches a file.
    std::filesystem::create_symlink("loop-b", dir.file("loop-a"));
    std::filesystem::create_symlink("loop-a", dir.file("loop-b"));
    // Taken once the whole setup is in place, so any difference later comes from the saves.
    const auto before = listing(dir.path());

    // The read-only file is refused even though root could write it.
    const std::string names[] = {
        dir.file("no-such-folder/out.rtf"),
        dir.file("folder"),
        dir.file("folder/"),
        readOnly,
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
    // A save aimed at a folder could have left its temporary inside it, which the listing of the
    // parent would not show.
    EXPECT_TRUE(listing(dir.file("folder")).empty());
}

TEST_F(SafeFileWriterTest, RefusesWhatThisUserMayNotWrite) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    ::chmod(dir.path().c_str(), 0755);
    // With mode 0644 nobody can read this file but not write it, and the folder's 0755 lets nobody
    // in without letting it create files there.
    const std::string othersFile = dir.write("root-only.rtf", kOld);
    ::chmod(othersFile.c_str(), 0644);
    const auto before = listing(dir.path());

    // One name exists and the other does not; both must be refused with the same message.
    for (const std::string& name : {othersFile, dir.file("new.rtf")}) {
        EXPECT_EQ(failureAsNobody([&] { save(name, "new"); }), cannotCreate(name));
    }
    EXPECT_EQ(readBytes(othersFile), kOld);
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
            // Three pieces pass and the fourth throws, so the save breaks off after data has
            // already been handed to the file.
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
        file.save([](ByteSink& sink) {
            BreakingSink breaking(sink);
            RtfWriter rtf(breaking, {});
            // Each line comes to 27 bytes with its paragraph mark, 2.7 MB in all. The writer
            // passes its text on in buffered pieces, and there must be more than three of them for
            // the break to happen.
            for (int i = 0; i < 100'000; ++i)
                rtf.paragraph(u"a line of the document");
            rtf.finish();
        });
    });
    EXPECT_EQ(text, "Failed to Save Stream");
    EXPECT_EQ(readBytes(target), kOld);
    // The old file is alone again: the temporary is gone too.
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"doc.rtf"});
}

// A real full disk: a small tmpfs, which only root may mount.
TEST_F(SafeFileWriterTest, FullDiskFailsTheSaveAndKeepsTheOldFile) {
    const SmallDisk disk(dir.file("small"), "64k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.error();
    // The target lies on the small disk, and so does a temporary created beside it.
    const std::string target = disk.file("doc.rtf");
    save(target, kOld);

    const std::string piece(16 * 1024, 'x');
    std::string text = failureOf([&] {
        SafeFileWriter file(target);
        file.save([&](ByteSink& sink) {
            // 64 pieces of 16 KiB make 1 MiB, sixteen times the size of the disk, so the writing
            // must fail partway.
            for (int i = 0; i < 64; ++i)
                sink.write(piece);
        });
    });
    EXPECT_EQ(text, "Failed to Save Stream");
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(listing(dir.file("small")), std::vector<std::string>{"doc.rtf"});
    // The space taken by the temporary is free again.
    save(target, piece);
    EXPECT_EQ(readBytes(target), piece);
}

TEST_F(SafeFileWriterTest, WritesNewAndReplacedFilesWithTheirModes) {
    // umask() can only be read by setting it, so the value is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const std::string fresh = dir.file("fresh.rtf");
    save(fresh, "first");
    EXPECT_EQ(readBytes(fresh), "first");
    // A new file gets the usual 0666 less the umask: 0644 under a umask of 022.
    EXPECT_EQ(modeOf(fresh) & 07777, 0666u & ~mask);

    // These modes include write without read and the execute bits, none of which a new file would
    // get by itself.
    for (const mode_t mode : {0600u, 0640u, 0604u, 0222u, 0777u}) {
        const std::string target = dir.write("kept.rtf", kOld);
        ::chmod(target.c_str(), mode);
        save(target, "replaced");
        EXPECT_EQ(readBytes(target), "replaced") << mode;
        // The umask must not cut into a mode that is carried over: 0777 stays 0777 even under 022.
        EXPECT_EQ(modeOf(target) & 07777, mode);
    }
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"fresh.rtf", "kept.rtf"}));
}

// A file that root creates belongs to root, so a replacement has to be given back to the old owner
// and group.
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
    // The target of a relative link counts from the folder of the link, not from the current
    // directory of the process.
    std::filesystem::create_symlink("real/doc.rtf", dir.file("relative"));
    std::filesystem::create_symlink(target, dir.file("absolute"));
    // Two steps to the file: chain leads to relative, which leads to real/doc.rtf.
    std::filesystem::create_symlink("relative", dir.file("chain"));
    // Points to a file that does not exist yet; the save has to create it at the far end of the
    // link.
    std::filesystem::create_symlink("real/new.rtf", dir.file("dangling"));

    // The name of the link is also the content, so each round proves its own write and not that of
    // the round before.
    for (const char* link : {"relative", "absolute", "chain"}) {
        save(dir.file(link), link);
        EXPECT_EQ(readBytes(target), link);
        // Replacing the link in place of its target would leave a regular file under this name.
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
    // An existing target, then one that does not exist. While either is being written the folder
    // holds two entries: doc.rtf and the temporary, since never.rtf itself has not appeared yet.
    for (const std::string& name : {target, dir.file("never.rtf")}) {
        SafeFileWriter file(name);
        EXPECT_THROW(file.save([&](ByteSink& sink) {
            sink.write("half a document");
            EXPECT_EQ(listing(dir.path()).size(), 2u);  // the temporary beside it
            throw Abort();
        }),
                     Abort);
    }
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"doc.rtf"});
}

// --- The target kinds: the outcome, and that nothing else changed. ---

// What a save must leave of the target, beside its new content.
enum class Outcome {
    Saved,         // owner, group, mode, links and attributes as before
    SavedInPlace,  // the same, and the very same file (inode)
    Refused,       // byte-identical, the failure text given
};

// All that is compared about one path. The information is that of the path itself, links not
// followed, and bytes stays empty for folders, FIFOs and devices.
struct Entry {
    std::string bytes;  // a regular file's content, a link's target
    struct stat info {};
    std::map<std::string, std::string> attributes;
};

std::map<std::string, std::string> attributesOf(const std::string& path) {
    std::map<std::string, std::string> attributes;
    char names[4096];
    // Returns the names one after another, each ended by a zero byte. Where attributes are not
    // supported the size is -1, the loop does not run and the map stays empty.
    const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size;) {
        const std::string name(names + at);
        // Steps over the name and its zero byte: after "user.comment" the next name starts 13
        // bytes further on.
        at += ssize_t(name.size()) + 1;
        char value[4096];
        const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        // A value that cannot be read gives -1, which is raised to 0 and stored as an empty
        // string, so the name still counts in a comparison.
        attributes[name] = std::string(value, std::size_t(std::max<ssize_t>(n, 0)));
    }
    return attributes;
}

Entry entryOf(const std::string& path) {
    Entry entry;
    entry.info = statOf(path);
    // Only regular files are opened for their content; opening a FIFO here would wait for a
    // writer.
    if (S_ISREG(entry.info.st_mode))
        entry.bytes = readBytes(path);
    if (S_ISLNK(entry.info.st_mode))
        entry.bytes = std::filesystem::read_symlink(path).string();
    entry.attributes = attributesOf(path);
    return entry;
}

// Every entry of the folders, by path.
std::map<std::string, Entry> snapshot(const std::vector<std::string>& folders) {
    std::map<std::string, Entry> entries;
    for (const auto& folder : folders) {
        // The folder gets an entry of its own, so a change to its mode or owner is noticed.
        // Folders inside it are recorded but not searched.
        entries[folder] = entryOf(folder);
        for (const auto& name : listing(folder))
            entries[folder + "/" + name] = entryOf(folder + "/" + name);
    }
    return entries;
}

// What has to survive a successful save. Content, size, inode and times are left out, because a
// replacement file may differ in them.
void expectSameFile(const Entry& after, const Entry& before, const std::string& path) {
    SCOPED_TRACE(path);
    EXPECT_EQ(after.info.st_mode, before.info.st_mode);
    EXPECT_EQ(after.info.st_uid, before.info.st_uid);
    EXPECT_EQ(after.info.st_gid, before.info.st_gid);
    EXPECT_EQ(after.info.st_nlink, before.info.st_nlink);
    EXPECT_EQ(after.attributes, before.attributes);
}

// Adds content and inode to the checks of expectSameFile(), so a file replaced by an identical
// copy fails too. Times are not compared.
void expectUnchanged(const Entry& after, const Entry& before, const std::string& path) {
    expectSameFile(after, before, path);
    EXPECT_EQ(after.bytes, before.bytes) << path;
    EXPECT_EQ(after.info.st_ino, before.info.st_ino) << path;
    if (S_ISREG(before.info.st_mode)) {
        EXPECT_EQ(after.info.st_size, before.info.st_size) << path;
    }
}

// An access ACL (the xattr's binary form) that lets the user nobody read
// and write.
std::string aclLettingNobodyWrite() {
    // Two 16-bit fields and a 32-bit one fill 8 bytes without padding, so the array can be copied
    // as it lies in memory.
    struct Item {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    // The entries stand in ascending order of their tags. The mask limits what named users and the
    // group get, so it must include write for nobody's entry to take effect. Entries that name no
    // user carry ~0u as their id.
    const Item items[] = {
        {0x01, 6, ~0u},      // owner: rw
        {0x02, 6, kNobody},  // the user nobody: rw
        {0x04, 4, ~0u},      // group: r
        {0x10, 6, ~0u},      // mask: rw
        {0x20, 4, ~0u},      // others: r
    };
    // The 4 bytes of the version come first, then five entries of 8 bytes: 44 bytes in all.
    std::string acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(items), sizeof items);
    return acl;
}

bool protectedSymlinks() {
    std::ifstream in("/proc/sys/fs/protected_symlinks");
    // Stays 0 where the kernel has no such setting and the file cannot be opened, which counts as
    // no protection.
    int value = 0;
    in >> value;
    return value != 0;
}

struct Target {
    Target(std::string name, std::string file, std::vector<std::string> folders,
           Outcome outcome = Outcome::Saved)
        : name(std::move(name)),
          file(std::move(file)),
          folders(std::move(folders)),
          outcome(outcome) {}
    // For a target that this machine cannot provide: only skip is set, and the test stops before
    // it uses the other fields.
    static Target unavailable(std::string why) {
        Target target("", "", {});
        target.skip = std::move(why);
        return target;
    }
    // Works on a temporary only, so that a row can return Target(...).byNobody(). The returned
    // reference is moved into the result before that temporary ends.
    Target&& byNobody() && {
        asNobody = true;
        return std::move(*this);
    }

    std::string name;                  // to save to
    std::string file;                  // the file whose content changes
    std::vector<std::string> folders;  // where nothing else may change
    Outcome outcome;
    std::vector<std::string> sharing;  // other names of the same file
    std::string failure;               // for Refused
    bool asNobody = false;
    std::string skip;  // why it cannot be set up here
};

// One row of the table: make() builds the target inside the given folder, and content is what gets
// saved to it.
struct TargetKind {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    std::string content;
    // A row that needs a small disk stores it in the second argument, which keeps it alive in the
    // test until the checks are done.
    std::function<Target(const TempDir&, std::unique_ptr<SmallDisk>&)> make;
};

// Made by root and handed to nobody.
std::string fileOfNobody(const TempDir& dir, const std::string& name, mode_t mode) {
    // Without root the chown below has no effect, and its result is dropped on purpose: the test
    // skips targets saved by nobody when it does not run as root.
    const std::string path = dir.write(name, kOld);
    ::chmod(path.c_str(), mode);
    (void)!::chown(path.c_str(), kNobody, kNobody);
    return path;
}

std::string folder(const TempDir& dir, const std::string& name, mode_t mode) {
    // The mode given to a new folder is cut by the umask, so chmod sets it exactly, the sticky bit
    // included.
    std::filesystem::create_directory(dir.file(name));
    ::chmod(dir.file(name).c_str(), mode);
    return dir.file(name);
}

const TargetKind kTargetKinds[] = {
    {"PlainFile", "new text",
     [](const TempDir& dir, auto&) {
         // A mode of 0640 differs from what a new file gets under the common umask of 022, so a
         // mode that was not carried over would show.
         const std::string file = dir.write("doc.rtf", kOld);
         ::chmod(file.c_str(), 0640);
         return Target(file, file, {dir.path()});
     }},
    {"OwnFileInReadOnlyFolder", "new text",
     [](const TempDir& dir, auto&) {
         // Nobody owns the file but cannot create or rename anything in this folder, which leaves
         // rewriting the file itself as the only way.
         const std::string locked = folder(dir, "locked", 0755);
         const std::string file = fileOfNobody(dir, "locked/doc.rtf", 0644);
         return Target(file, file, {locked}, Outcome::SavedInPlace).byNobody();
     }},
    {"OthersFileInStickyFolder", "new text",
     [](const TempDir& dir, auto&) {
         // In a sticky folder nobody may create files but not replace or remove those of others.
         // The file's 0666 allows writing to it, so the save has to go into the same inode.
         const std::string shared = folder(dir, "shared", 01777);
         const std::string file = dir.write("shared/doc.rtf", kOld);
         ::chmod(file.c_str(), 0666);
         return Target(file, file, {shared}, Outcome::SavedInPlace).byNobody();
     }},
    {"HardLink", "new text",
     [](const TempDir& dir, auto&) {
         const std::string file = dir.write("doc.rtf", kOld);
         ::link(file.c_str(), dir.file("other-name.rtf").c_str());
         // A replacement would split the two names: the other one would keep the old text, and the
         // link count would fall from 2 to 1.
         Target target(file, file, {dir.path()}, Outcome::SavedInPlace);
         target.sharing = {dir.file("other-name.rtf")};
         return target;
     }},
    {"ExtendedAttributeAndAcl", "new text",
     [](const TempDir& dir, auto&) {
         // A new file starts without these attributes, so a save that replaces the file has to
         // copy them. The inode may change here.
         const std::string file = dir.write("doc.rtf", kOld);
         const std::string acl = aclLettingNobodyWrite();
         if (::setxattr(file.c_str(), "user.comment", "kept", 4, 0) != 0 ||
             ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
             return Target::unavailable("no extended attributes or ACLs here: " +
                                        std::string(strerror(errno)));
         }
         return Target(file, file, {dir.path()});
     }},
    {"AclGrantingTheUserWhoSaves", "new text",
     [](const TempDir& dir, auto&) {
         // The permission to write comes from the ACL entry alone, while the sticky folder rules
         // out a replacement, so the rewrite in place must rely on the ACL.
         const std::string shared = folder(dir, "shared", 01777);
         const std::string file = dir.write("shared/doc.rtf", kOld);
         const std::string acl = aclLettingNobodyWrite();
         if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
             return Target::unavailable("no ACLs here: " + std::string(strerror(errno)));
         return Target(file, file, {shared}, Outcome::SavedInPlace).byNobody();
     }},
    {"SymlinkPlantedInStickyFolder", "new text",
     [](const TempDir& dir, auto&) {
         // The link lies in a folder open to everybody and the file in another one. Both folders
         // are watched, because a temporary could turn up in either.
         const std::string shared = folder(dir, "shared", 01777);
         const std::string own = folder(dir, "own", 0755);
         const std::string file = dir.write("own/doc.rtf", kOld);
         const std::string link = shared + "/doc.rtf";
         std::filesystem::create_symlink(file, link);
         (void)!::lchown(link.c_str(), kNobody, kNobody);
         // With the kernel's protection, root may not follow another user's
         // link in a sticky folder; without it, the kernel follows it and the
         // file is rewritten, never replaced by a file of the folder's.
         if (!protectedSymlinks())
             return Target(link, file, {shared, own}, Outcome::SavedInPlace);
         // The refusal must name the link that the caller gave, not the file behind it.
         Target target(link, file, {shared, own}, Outcome::Refused);
         target.failure = "Cannot create file " + link;
         return target;
     }},
    {"FullDisk", std::string(256 * 1024, 'x'),
     [](const TempDir& dir, std::unique_ptr<SmallDisk>& disk) {
         // The new text of 256 KiB is four times the size of the disk, so no way of saving can
         // succeed.
         disk = std::make_unique<SmallDisk>(dir.file("small"), "64k");
         if (!disk->mounted())
             return Target::unavailable(disk->error());
         const std::string file = disk->file("doc.rtf");
         // The stream is a temporary that closes at the end of the statement, so the bytes are in
         // the file before the snapshot is taken.
         std::ofstream(file) << kOld;
         Target target(file, file, {dir.file("small")}, Outcome::Refused);
         target.failure = "Failed to Save Stream";
         return target;
     }},
    {"NearlyFullDiskSmallerNewText", std::string(100 * 1024, 'n'),
     [](const TempDir& dir, std::unique_ptr<SmallDisk>& disk) {
         // Of 256 KiB the old text takes 200, which leaves at most 56 for a temporary that would
         // need 100. The new text fits only in the room of the old one.
         disk = std::make_unique<SmallDisk>(dir.file("small"), "256k");
         if (!disk->mounted())
             return Target::unavailable(disk->error());
         const std::string file = disk->file("doc.rtf");
         std::ofstream(file) << std::string(200 * 1024, 'o');
         return Target(file, file, {dir.file("small")}, Outcome::SavedInPlace);
     }},
};

// gtest finds this overload by its argument type and prints the name of the row; without it the
// output would show the raw bytes of the struct.
void PrintTo(const TargetKind& kind, std::ostream* out) {
    *out << kind.name;
}

class SaveTargetTest : public ::testing::TestWithParam<TargetKind> {};

TEST_P(SaveTargetTest, KeepsTheFileWhatItWasAndChangesNothingElse) {
    const TargetKind& kind = GetParam();
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // Declared after dir and so destroyed before it: the disk is mounted inside that folder.
    std::unique_ptr<SmallDisk> disk;
    // Has to come before the snapshots, since it creates the files and folders they record.
    const Target target = kind.make(dir, disk);
    if (!target.skip.empty())
        GTEST_SKIP() << target.skip;
    if (target.asNobody && ::geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    if (target.asNobody && !nobodyReaches(dir.path()))
        GTEST_SKIP() << "the user nobody cannot reach " << dir.path() << " on this machine";
    const auto before = snapshot(target.folders);
    const Entry old = entryOf(target.file);
    // Counts free blocks as well, because space can stay occupied by a file that no longer has a
    // name in the folder.
    const auto freeBefore = disk ? disk->freeBlocks() : 0;

    const auto saveIt = [&] { save(target.name, kind.content); };
    const std::string failure = target.asNobody ? failureAsNobody(saveIt) : failureOf(saveIt);

    auto after = snapshot(target.folders);
    const Entry now = entryOf(target.file);
    // A refusal is held to the strictest comparison, inode and content included. A save that
    // succeeds may change the content, and the inode too unless the row asks for a rewrite in
    // place.
    if (target.outcome == Outcome::Refused) {
        EXPECT_EQ(failure, target.failure);
        expectUnchanged(now, old, target.file);
        if (disk) {
            EXPECT_EQ(disk->freeBlocks(), freeBefore);
        }
    } else {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(now.bytes, kind.content);
        expectSameFile(now, old, target.file);
        if (target.outcome == Outcome::SavedInPlace) {
            EXPECT_EQ(now.info.st_ino, old.info.st_ino);
        }
    }
    // The folders hold what they held, the target's new content aside.
    for (const auto& changing : target.sharing)
        EXPECT_EQ(readBytes(changing), now.bytes);
    // Equal counts, together with finding every old path again below, prove that no entry was
    // added.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [path, entry] : before) {
        // Paths are compared as strings, so a row must spell them as snapshot() does. A link used
        // as the target's name is not exempt and must stay exactly as it was.
        const bool sharesTheFile =
            path == target.file || std::count(target.sharing.begin(), target.sharing.end(), path);
        if (sharesTheFile)
            continue;
        ASSERT_TRUE(after.count(path)) << path;
        // A folder's own times change with any save; its entries must not.
        if (S_ISDIR(entry.info.st_mode)) {
            // The content of the folder is covered by the other entries; here its mode, owner,
            // link count and attributes are compared.
            expectSameFile(after[path], entry, path);
        } else {
            expectUnchanged(after[path], entry, path);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveTargetTest, ::testing::ValuesIn(kTargetKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Streams: devices and FIFOs are written straight. ---

TEST_F(SafeFileWriterTest, FifoIsWrittenStraightToItsReader) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for reading waits for a writer and the other way round, so the two ends need
    // separate threads.
    std::thread reader([&] { received = readBytes(fifo); });
    SafeFileWriter file(fifo);
    EXPECT_TRUE(file.isStream());
    file.save([](ByteSink& sink) {
        sink.write("first piece, ");
        sink.write("second piece");
    });
    // The reader sees the end only when the writing side is closed. As file is still alive here,
    // save() itself must have closed it. The join also makes received ready to be read.
    reader.join();
    EXPECT_EQ(received, "first piece, second piece");
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"fifo"});
}

// A FIFO without a reader: the save waits for one, doing the caller's work
// after every slice, and is written whole once a reader comes; an idle that
// gives up (a Cancel) ends the save with nothing written.
TEST_F(SafeFileWriterTest, FifoWithoutAReaderWaitsDoingTheCallersWork) {
    // Both rounds take the same path up to the fifth slice: then either a reader thread starts or
    // the callback throws Abort.
    for (const bool readerComes : {true, false}) {
        SCOPED_TRACE(readerComes ? "a reader comes" : "given up");
        const std::string fifo = dir.file(readerComes ? "comes" : "given-up");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        std::thread reader;
        int slices = 0;
        SafeFileWriter file(fifo);
        file.whileWaiting(std::chrono::milliseconds(5), [&] {
            // Several slices of waiting before anything happens.
            if (++slices < 5)
                return;
            if (!readerComes)
                throw Abort();
            // The callback may run again before the new thread has opened the FIFO. Starting a
            // second thread over one that is still joinable would end the program.
            if (!reader.joinable())
                reader = std::thread([&] { received = readBytes(fifo); });
        });
        const auto save = [&] { file.save([](ByteSink& sink) { sink.write("whole document"); }); };
        if (readerComes) {
            save();
            reader.join();
            EXPECT_EQ(received, "whole document");
        } else {
            EXPECT_THROW(save(), Abort);
            EXPECT_TRUE(file.targetUntouched());
            // Four slices return early and the fifth throws, so the callback must not be called
            // again after it has given up.
            EXPECT_EQ(slices, 5);
        }
        EXPECT_GE(slices, 5);
        EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    }
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"comes", "given-up"}));
}

TEST_F(SafeFileWriterTest, DevicesAreWrittenStraight) {
    // A save that put a new file in place of its target would turn the device into a regular file,
    // which the next check would catch.
    save("/dev/null", "into nothing");
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));
    // Linux answers a write to /dev/full with "no space left", so this is the disk-full failure on
    // the stream path.
    EXPECT_EQ(failureOf([] { save("/dev/full", "no room"); }), "Failed to Save Stream");
}

// --- What a progress window with Cancel may rely on. ---

struct Observation {
    bool measuring;
    bool untouched;
    friend bool operator==(const Observation&, const Observation&) = default;
};

// What targetUntouched() and measuring() say before and after each of two
// pieces, in every pass of a save to name.
std::vector<Observation> observe(const std::string& name) {
    std::vector<Observation> seen;
    SafeFileWriter file(name);
    // The callback runs once for each pass and adds three observations, and one more follows after
    // the save: four for a single pass, seven when a measuring pass comes first.
    file.save([&](ByteSink& sink) {
        for (const char* piece : {"one ", "two"}) {
            // Looks before the piece is written, so the first observation of a pass shows the
            // state that the pass starts with.
            seen.push_back({file.measuring(), file.targetUntouched()});
            sink.write(piece);
        }
        seen.push_back({file.measuring(), file.targetUntouched()});
    });
    seen.push_back({file.measuring(), file.targetUntouched()});
    return seen;
}

TEST_F(SafeFileWriterTest, TellsWhileAbandoningTheSaveWouldLeaveTheTargetAsItWas) {
    const std::string plain = dir.write("plain.rtf", kOld);
    const std::string linked = dir.write("linked.rtf", kOld);
    ::link(linked.c_str(), dir.file("other.rtf").c_str());
    using O = Observation;
    // The old file stays untouched even after both pieces, since they go elsewhere first; only the
    // end of the save changes it.
    EXPECT_EQ(observe(plain),
              (std::vector<O>{{false, true}, {false, true}, {false, true}, {false, false}}));
    EXPECT_EQ(observe(dir.file("new.rtf")),
              (std::vector<O>{{false, true}, {false, true}, {false, true}, {false, false}}));
    // In place: a measuring pass, then the file changes with the first byte.
    EXPECT_EQ(observe(linked), (std::vector<O>{{true, true},
                                               {true, true},
                                               {true, true},
                                               {false, true},
                                               {false, false},
                                               {false, false},
                                               {false, false}}));
    // A stream has no pass to measure and no temporary, so the first piece already counts as a
    // change.
    EXPECT_EQ(observe("/dev/null"),
              (std::vector<O>{{false, true}, {false, false}, {false, false}, {false, false}}));
}

TEST_F(SafeFileWriterTest, CancelBeforeTheRewriteStartsLeavesTheFileAsItWas) {
    const std::string target = dir.write("doc.rtf", kOld);
    ::link(target.c_str(), dir.file("other.rtf").c_str());
    // Kept for the inode and the block count, which the content alone would not reveal.
    const struct stat before = statOf(target);
    SafeFileWriter file(target);
    EXPECT_THROW(file.save([&](ByteSink& sink) {
        // The measuring pass is let through and the Abort comes at the start of the second pass,
        // before it hands over any byte.
        if (!file.measuring())
            throw Abort();
        // 1 MiB against the 31 bytes of the old file, so the rewrite needs more room than the file
        // already has.
        sink.write(std::string(1 << 20, 'x'));
    }),
                 Abort);
    const struct stat after = statOf(target);
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The room reserved for the new text is given back.
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"doc.rtf", "other.rtf"}));
}

}  // namespace
}  // namespace glimwick
