#include "platform/core/FileReader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "platform/core/Failure.h"
#include "platform/core/FailureTexts.h"

namespace glimwick {
namespace {

struct NativeErrorText {
    int error;
    std::string_view text;
};

// Native errors with a text of their own; every other one is "I/O error n".
constexpr NativeErrorText kNativeErrorTexts[] = {
    {ENOENT, failure_text::FileNotFound},     {ENOTDIR, failure_text::InvalidFilename},
    {EMFILE, failure_text::TooManyOpenFiles}, {ENFILE, failure_text::TooManyOpenFiles},
    {EACCES, failure_text::FileAccessDenied}, {EPERM, failure_text::FileAccessDenied},
};

bool folderOfPathIsMissing(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    struct stat info {};
    return ::stat(path.substr(0, slash).c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

// Files, disks and folders answer a read at once.
bool mayKeepWaiting(const struct stat& info) {
    return !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode) && !S_ISDIR(info.st_mode);
}

[[noreturn]] void fail(int error, bool folderMissing = false) {
    throw Failure(readFailureText(error, folderMissing));
}

}  // namespace

std::string readFailureText(int error, bool folderMissing) {
    if (error == ENOENT && folderMissing)
        return std::string(failure_text::InvalidFilename);
    for (const auto& entry : kNativeErrorTexts) {
        if (entry.error == error)
            return std::string(entry.text);
    }
    return failure_text::ioError(error);
}

FileReader FileReader::open(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits for its writer, with no way
    // to give up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        fail(error, error == ENOENT && folderOfPathIsMissing(path));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    // A FIFO, a terminal or a device stays non-blocking and is polled, since
    // a FIFO opened so reads as ended until its first writer comes.
    const bool pollFirst = mayKeepWaiting(info);
    FileReader reader(fd, true, pollFirst, pollFirst);
    if (!pollFirst) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
            fail(errno);
    }
    return reader;
}

FileReader FileReader::standardInput() {
    // The descriptor is shared with whoever started us: its flags stay as
    // they are, and an open standard input already has its writer.
    struct stat info {};
    const bool mayWait = ::fstat(STDIN_FILENO, &info) != 0 || mayKeepWaiting(info);
    return FileReader(STDIN_FILENO, false, mayWait, false);
}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      mayWait_(other.mayWait_),
      pollFirst_(other.pollFirst_),
      slice_(other.slice_),
      idle_(std::move(other.idle_)) {}

FileReader::~FileReader() {
    if (owned_ && fd_ >= 0)
        ::close(fd_);
}

void FileReader::whileWaiting(std::chrono::milliseconds slice, std::function<void()> idle) {
    slice_ = slice;
    idle_ = std::move(idle);
}

void FileReader::waitForData() {
    if (!mayWait_)
        return;
    if (!idle_) {
        if (pollFirst_)
            waitReadable(std::chrono::milliseconds(-1));
        return;
    }
    while (!waitReadable(slice_))
        idle_();
}

std::size_t FileReader::read(char* buffer, std::size_t size) {
    for (;;) {
        waitForData();
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR && !(errno == EAGAIN && pollFirst_))
            fail(errno);
    }
}

bool FileReader::waitReadable(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout.count() < 0;
    const auto deadline = Clock::now() + (forever ? Clock::duration::zero() : timeout);
    for (;;) {
        int wait = -1;
        if (!forever) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
        }
        pollfd request{fd_, POLLIN, 0};
        const int n = ::poll(&request, 1, wait);
        // An error, a hang-up or an invalid descriptor are for read() to
        // report: it returns at once with them.
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return true;
    }
}

std::uint64_t FileReader::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool FileReader::isRegularFile() const {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

void FileReader::close() {
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports EINTR.
    if (owned_ && fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        fail(errno);
}

}  // namespace glimwick
