/*
 * Keeps bytes in a temporary file that has no name and copies them out again on request. Writing
 * appends at the descriptor's own position, while replaying reads by explicit offset up to size_,
 * so a replay does not move the place where the next write goes.
 */
#include "cli/Spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/core/Failure.h"

namespace glimwick::cli {
namespace {

constexpr std::size_t kReplayBlock = 1 << 20;

std::string_view temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder && *folder ? folder : "/tmp";
}

// O_TMPFILE where the file system has it, else a name removed at once.
int openUnnamed(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Only errors that can mean O_TMPFILE is not supported lead to the named fallback; others go
    // back with errno intact for the caller's message.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string pattern = folder + "/glimwick-salvage-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.c_str());
    return named;
}

}  // namespace

// folder_ is a view into the environment or a literal, so TMPDIR must not change while the spool
// lives.
Spool::Spool() : folder_(temporaryFolder()) {
    fd_ = openUnnamed(std::string(folder_));
    if (fd_ < 0)
        fail(errno);
}

Spool::~Spool() {
    if (fd_ >= 0)
        ::close(fd_);
}

void Spool::write(std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t n = ::write(fd_, piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        piece.remove_prefix(std::size_t(n));
        size_ += std::uint64_t(n);
    }
}

void Spool::replayInto(ByteSink& sink) const {
    const std::unique_ptr<char[]> buffer(new char[kReplayBlock]);
    for (std::uint64_t at = 0; at < size_;) {
        const ssize_t n = ::pread(fd_, buffer.get(), kReplayBlock, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        // Reading 0 bytes before size_ means the file is shorter than what was written; without
        // this check the loop would never end.
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        sink.write(std::string_view(buffer.get(), std::size_t(n)));
        at += std::uint64_t(n);
    }
}

void Spool::fail(int error) const {
    throw Failure("not written: no temporary copy in " + std::string(folder_) + ": " +
                  std::strerror(error));
}

}  // namespace glimwick::cli
