#include "platform/core/SafeFileWriter.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "platform/core/Failure.h"
#include "platform/core/FailureTexts.h"

namespace glimwick {
namespace {

// As the kernel's own limit on nested links.
constexpr int kMaxLinkDepth = 40;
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

// Follows symbolic links to the path they finally name, which need not exist
// (a dangling link names the file to create). False on a loop or an
// unreadable link.
bool followLinks(std::string& path) {
    std::vector<char> link(PATH_MAX);
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || std::size_t(n) == link.size())
            return false;
        const std::string target(link.data(), std::size_t(n));
        path = target.front() == '/' ? target : folderPrefix(path) + target;
    }
    return false;
}

std::string randomSuffix() {
    static std::mt19937 random{std::random_device{}()};
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
    return suffix;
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

}  // namespace

struct SafeFileWriter::Target {
    bool exists = false;
    struct stat info {};
};

SafeFileWriter::SafeFileWriter(std::string name) : name_(std::move(name)), target_(name_) {
    if (baseName(name_).empty() || !followLinks(target_))
        failToCreate();
    Target target;
    if (::stat(target_.c_str(), &target.info) == 0) {
        target.exists = true;
        const mode_t mode = target.info.st_mode;
        // A file without any write bit is read-only for everyone, root
        // included, as the read-only attribute is on other systems.
        if (!S_ISREG(mode) || (mode & 0222) == 0 ||
            ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            failToCreate();
        }
    } else if (errno != ENOENT) {
        failToCreate();
    }
    createTemporary(target);
}

SafeFileWriter::~SafeFileWriter() {
    if (!committed_)
        discard();
}

void SafeFileWriter::createTemporary(const Target& target) {
    replacing_ = target.exists;
    if (replacing_) {
        mode_ = target.info.st_mode & 0777;
        owner_ = target.info.st_uid;
        group_ = target.info.st_gid;
    }
    // A new file gets the usual mode under the umask at once; a replacement
    // stays private until it takes the old file's mode at the commit.
    const mode_t createMode = replacing_ ? 0600 : 0666;
    const std::string stem =
        folderPrefix(target_) + "." + baseName(target_).substr(0, kMaxBaseInTemporary) + ".";
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temporary_ = stem + randomSuffix() + ".tmp";
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                     createMode);
        if (fd_ >= 0)
            return;
        if (errno != EEXIST)
            break;
    }
    temporary_.clear();
    failToCreate();
}

void SafeFileWriter::write(std::string_view piece) {
    if (fd_ < 0)
        failToSave();
    while (!piece.empty()) {
        const ssize_t n = ::write(fd_, piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failToSave();
        piece.remove_prefix(std::size_t(n));
    }
}

void SafeFileWriter::commit() {
    if (fd_ < 0)
        failToSave();
    adoptOwnerAndMode();
    if (::fsync(fd_) != 0)
        failToSave();
    // Linux releases the descriptor even when close reports an error.
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR)
        failToSave();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        discard();
        failToCreate();
    }
    temporary_.clear();
    committed_ = true;
    syncFolderOf(target_);
}

void SafeFileWriter::adoptOwnerAndMode() {
    if (!replacing_)
        return;
    // Only root may give a file away; others keep at least the group where
    // they belong to it. Neither is worth failing the save for.
    if (::fchown(fd_, owner_, group_) != 0)
        (void)::fchown(fd_, uid_t(-1), group_);
    if (::fchmod(fd_, mode_) != 0)
        failToSave();
}

void SafeFileWriter::discard() noexcept {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

void SafeFileWriter::failToCreate() const {
    throw Failure(failure_text::cannotCreateFile(name_));
}

void SafeFileWriter::failToSave() {
    discard();
    throw Failure(failure_text::FailedToSaveStream);
}

}  // namespace glimwick
