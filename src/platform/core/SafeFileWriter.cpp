#include "platform/core/SafeFileWriter.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Failure.h"
#include "platform/core/FailureTexts.h"

namespace glimwick {
namespace {

// Keeps the temporary's name within NAME_MAX whatever the target's length.
constexpr std::size_t kMaxBaseInTemporary = 200;
constexpr int kTemporaryAttempts = 100;

// The path up to and including its last slash; empty for a bare name.
std::string folderPrefix(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomSuffix() {
    static std::mt19937 random{std::random_device{}()};
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
    return suffix;
}

int openPath(const std::string& path, std::uint64_t resolve) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = resolve;
    return int(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

bool resolvesWithoutMagicLinks(const std::string& path) {
    const int fd = openPath(path, RESOLVE_NO_MAGICLINKS);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Where openat2 is missing (a kernel before 5.6, a sandbox that forbids
// it): a link to the very file of standard input, output or error, as
// /dev/stdout is, counts as that descriptor.
bool namesStandardDescriptor(const std::string& path) {
    struct stat link {
    }, target{};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) ||
        ::stat(path.c_str(), &target) != 0) {
        return false;
    }
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open {};
        if (::fstat(fd, &open) == 0 && open.st_dev == target.st_dev &&
            open.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

// True when the name itself leads to a descriptor link of /proc
// (/dev/stdout, /proc/self/fd/N): the kernel tells, without our reading the
// links. A magic link further up the path (/proc/self/cwd/...) only names a
// folder.
bool namesDescriptorLink(const std::string& path) {
    if (resolvesWithoutMagicLinks(path))
        return false;
    if (errno == ENOSYS || errno == EPERM)
        return namesStandardDescriptor(path);
    if (errno != ELOOP)
        return false;
    const std::string folder = folderPrefix(path);
    if (!folder.empty() && !resolvesWithoutMagicLinks(folder))
        return false;
    const int plain = openPath(path, 0);
    if (plain < 0)
        return false;
    ::close(plain);
    return true;
}

// Once the new content is in place, a failure to make the rename itself
// durable has nothing left to undo; it is not reported.
void syncFolderOf(const std::string& path) {
    const std::string prefix = folderPrefix(path);
    const int fd =
        ::open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool isOutOfRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// The names of a file's extended attributes, ACLs among them; nullopt when
// they cannot be read.
std::optional<std::vector<std::string>> attributeNames(
    const std::function<ssize_t(char*, size_t)>& list) {
    std::vector<char> names;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? std::optional(std::vector<std::string>()) : std::nullopt;
        names.resize(std::size_t(size));
        const ssize_t got = list(names.data(), names.size());
        if (got >= 0) {
            names.resize(std::size_t(got));
            std::vector<std::string> result;
            for (std::size_t at = 0; at < names.size();) {
                const std::string name(names.data() + at);
                at += name.size() + 1;
                result.push_back(name);
            }
            return result;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

// Gives fd exactly the extended attributes of the file at path. False when
// one of them cannot be read or given, or the new file has one the old file
// lacks that cannot be taken away (a folder's default ACL).
bool copyAttributes(const std::string& path, int fd) {
    const auto theirs = attributeNames(
        [&](char* list, size_t size) { return ::llistxattr(path.c_str(), list, size); });
    const auto ours =
        attributeNames([&](char* list, size_t size) { return ::flistxattr(fd, list, size); });
    if (!theirs || !ours)
        return false;
    for (const std::string& name : *ours) {
        if (std::find(theirs->begin(), theirs->end(), name) == theirs->end() &&
            ::fremovexattr(fd, name.c_str()) != 0) {
            return false;
        }
    }
    std::vector<char> value;
    for (const std::string& name : *theirs) {
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(std::size_t(size));
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0 || ::fsetxattr(fd, name.c_str(), value.data(), std::size_t(got), 0) != 0)
            return false;
    }
    return true;
}

// Gives back what an allocation took beyond the end of the file, which it
// had before as `before`. Only the blocks change, never a byte.
void releaseReservation(int fd, const struct stat& before) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_size == before.st_size &&
        now.st_blocks > before.st_blocks) {
        (void)::ftruncate(fd, before.st_size);
    }
}

// Makes sure the file has room for size bytes before any of its bytes
// change: the blocks are allocated without changing its length, or, where
// the file system cannot allocate ahead, the free space is checked.
bool reserveRoom(int fd, const struct stat& before, std::uint64_t size) {
    if (size == 0)
        return true;
    int result;
    do {
        result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return true;
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        struct statvfs disk {};
        if (::fstatvfs(fd, &disk) != 0)
            return true;
        const std::uint64_t held = std::uint64_t(before.st_blocks) * 512;
        const std::uint64_t free = std::uint64_t(disk.f_bavail) * disk.f_frsize;
        return size <= held || size - held <= free;
    }
    releaseReservation(fd, before);
    return false;
}

// A descriptor closed on every path.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    // Linux releases the descriptor even when close reports an error.
    bool close() { return ::close(std::exchange(fd, -1)) == 0 || errno == EINTR; }
};

bool namesFifo(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Writing then waits for room in a pipe, as ever.
int blockingOrClosed(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Counts what a measuring pass would write.
class Counter : public ByteSink {
public:
    void write(std::string_view piece) override { size_ += piece.size(); }
    std::uint64_t size() const { return size_; }

private:
    std::uint64_t size_ = 0;
};

}  // namespace

// Writes to a descriptor, the whole piece or a Failure. Clears *untouched at
// the first byte when it writes the target itself.
class SafeFileWriter::Output : public ByteSink {
public:
    Output(int fd, bool* untouched, std::uint64_t limit = UINT64_MAX)
        : fd_(fd), untouched_(untouched), limit_(limit) {}

    void write(std::string_view piece) override {
        // A pass longer than the one measured: the room was reserved for less.
        if (piece.size() > limit_ - written_)
            throw Failure(failure_text::FailedToSaveStream);
        if (untouched_)
            *untouched_ = false;
        while (!piece.empty()) {
            const ssize_t n = ::write(fd_, piece.data(), piece.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                outOfRoom_ = n < 0 && isOutOfRoom(errno);
                throw Failure(failure_text::FailedToSaveStream);
            }
            piece.remove_prefix(std::size_t(n));
            written_ += std::uint64_t(n);
        }
    }

    std::uint64_t written() const { return written_; }
    bool outOfRoom() const { return outOfRoom_; }

private:
    int fd_;
    bool* untouched_;
    std::uint64_t limit_;
    std::uint64_t written_ = 0;
    bool outOfRoom_ = false;
};

// A temporary file beside the target, removed unless it became the target.
struct SafeFileWriter::Temporary {
    std::string path;
    int fd = -1;
    std::optional<TemporaryFileGuard> guard;

    ~Temporary() { discard(); }
    void discard() noexcept {
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
        if (!path.empty())
            ::unlink(path.c_str());
        path.clear();
        guard.reset();
    }
    void adopted() noexcept {
        path.clear();
        guard.reset();
    }
};

SafeFileWriter::SafeFileWriter(std::string name) : name_(std::move(name)) {
    if (baseName(name_).empty())
        failToCreate();
    if (namesDescriptorLink(name_)) {
        route_ = Route::Stream;
        appendToDescriptor_ = true;
        return;
    }
    struct stat link {};
    if (::lstat(name_.c_str(), &link) != 0) {
        if (errno != ENOENT)
            failToCreate();
        route_ = Route::Create;
        return;
    }
    struct stat target = link;
    const bool isLink = S_ISLNK(link.st_mode);
    if (isLink && ::stat(name_.c_str(), &target) != 0) {
        if (errno != ENOENT)
            failToCreate();
        route_ = Route::InPlace;
        createThroughLink_ = true;
        return;
    }
    if (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode)) {
        route_ = Route::Stream;
        return;
    }
    // A file without any write bit is read-only for everyone, root
    // included, as the read-only attribute is on other systems.
    if (!S_ISREG(target.st_mode) || (target.st_mode & 0222) == 0 ||
        ::faccessat(AT_FDCWD, name_.c_str(), W_OK, AT_EACCESS) != 0) {
        failToCreate();
    }
    old_ = target;
    route_ = isLink || target.st_nlink != 1 ? Route::InPlace : Route::Replace;
}

SafeFileWriter::~SafeFileWriter() = default;

void SafeFileWriter::save(const Content& content) {
    if (std::exchange(used_, true))
        throw std::logic_error("SafeFileWriter: saved already");
    switch (route_) {
        case Route::Create:
        case Route::Replace:
            if (!saveByRename(content))
                saveInPlace(content);
            return;
        case Route::InPlace:
            saveInPlace(content);
            return;
        case Route::Stream:
            saveStraight(content);
            return;
    }
}

// False, with nothing left behind, when an existing file must be rewritten
// in place after all.
bool SafeFileWriter::saveByRename(const Content& content) {
    const bool replacing = route_ == Route::Replace;
    Temporary temporary;
    if (!makeTemporary(temporary) || (replacing && !giveOldAttributes(temporary.fd))) {
        if (replacing)
            return false;
        failToCreate();
    }
    Output output(temporary.fd, nullptr);
    try {
        content(output);
    } catch (...) {
        temporary.discard();
        if (replacing && output.outOfRoom())
            return false;
        throw;
    }
    const bool synced = ::fsync(temporary.fd) == 0;
    const int syncError = errno;
    // Linux releases the descriptor even when close reports an error.
    const bool closed = ::close(std::exchange(temporary.fd, -1)) == 0 || errno == EINTR;
    if (!synced || !closed) {
        temporary.discard();
        if (replacing && !synced && isOutOfRoom(syncError))
            return false;
        throw Failure(failure_text::FailedToSaveStream);
    }
    if (!rename(temporary.path, replacing)) {
        temporary.discard();
        if (replacing)
            return false;
        failToCreate();
    }
    temporary.adopted();
    untouched_ = false;
    syncFolderOf(name_);
    return true;
}

// A new file must not take the place of one made meanwhile; a file system
// that cannot promise that gets a plain rename.
bool SafeFileWriter::rename(const std::string& temporary, bool replacing) const {
    if (!replacing &&
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name_.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (!replacing && errno != EINVAL && errno != ENOSYS)
        return false;
    return ::rename(temporary.c_str(), name_.c_str()) == 0;
}

bool SafeFileWriter::makeTemporary(Temporary& temporary) {
    // A new file gets the usual mode under the umask; a replacement stays
    // private until it is given the old file's mode.
    const mode_t mode = route_ == Route::Replace ? 0600 : 0666;
    const std::string stem =
        folderPrefix(name_) + "." + baseName(name_).substr(0, kMaxBaseInTemporary) + ".";
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const std::string path = stem + randomSuffix() + ".tmp";
        // A signal between making the file and guarding it would leave it.
        FatalSignalsDeferred deferred;
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            temporary.path = path;
            temporary.fd = fd;
            temporary.guard.emplace(path);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return false;
}

// Owner and group first: giving a file away clears its set-id bits.
bool SafeFileWriter::giveOldAttributes(int fd) const {
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return false;
    if ((made.st_uid != old_.st_uid || made.st_gid != old_.st_gid) &&
        ::fchown(fd, old_.st_uid, old_.st_gid) != 0) {
        return false;
    }
    return ::fchmod(fd, old_.st_mode & 07777) == 0 && copyAttributes(name_, fd);
}

void SafeFileWriter::saveInPlace(const Content& content) {
    route_ = Route::InPlace;
    Counter counter;
    measuring_ = true;
    try {
        content(counter);
    } catch (...) {
        measuring_ = false;
        throw;
    }
    measuring_ = false;

    // Never O_TRUNC; O_NONBLOCK in case the name has become a FIFO since.
    const int flags =
        O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (createThroughLink_ ? O_CREAT : 0);
    Descriptor file{::open(name_.c_str(), flags, 0666)};
    struct stat before {};
    if (file.fd < 0 || ::fstat(file.fd, &before) != 0 || !S_ISREG(before.st_mode))
        failToCreate();
    if (!reserveRoom(file.fd, before, counter.size()))
        throw Failure(failure_text::FailedToSaveStream);

    // From here on a signal would leave the file half old, half new.
    FatalSignalsDeferred deferred;
    Output output(file.fd, &untouched_, counter.size());
    try {
        content(output);
    } catch (...) {
        if (untouched_)
            releaseReservation(file.fd, before);
        throw;
    }
    if (::ftruncate(file.fd, off_t(output.written())) != 0 || ::fsync(file.fd) != 0 ||
        !file.close()) {
        throw Failure(failure_text::FailedToSaveStream);
    }
}

void SafeFileWriter::whileWaiting(std::chrono::milliseconds slice, std::function<void()> idle) {
    slice_ = slice;
    idle_ = std::move(idle);
}

int SafeFileWriter::openStream(int flags) const {
    int fd;
    if (!idle_) {
        do {
            fd = ::open(name_.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }
    // Opened without blocking, a FIFO without a reader fails at once instead
    // of waiting for good: it is tried again after every slice of waiting.
    while ((fd = ::open(name_.c_str(), flags | O_NONBLOCK)) < 0) {
        if (errno == EINTR)
            continue;
        if (errno != ENXIO || !namesFifo(name_))
            return -1;
        std::this_thread::sleep_for(slice_);
        idle_();
    }
    return blockingOrClosed(fd);
}

void SafeFileWriter::saveStraight(const Content& content) {
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (appendToDescriptor_ ? O_APPEND : 0);
    Descriptor file{openStream(flags)};
    struct stat info {};
    // A regular file that took the name meanwhile is not written over.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 ||
        (S_ISREG(info.st_mode) && !appendToDescriptor_)) {
        failToCreate();
    }
    Output output(file.fd, &untouched_);
    content(output);
    // Pipes and devices cannot be flushed to a disk; a file can.
    if (::fsync(file.fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        throw Failure(failure_text::FailedToSaveStream);
    if (!file.close())
        throw Failure(failure_text::FailedToSaveStream);
}

void SafeFileWriter::failToCreate() const {
    throw Failure(failure_text::cannotCreateFile(name_));
}

}  // namespace glimwick
