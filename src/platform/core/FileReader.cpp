#include "platform/core/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // O_NONBLOCK only for the open itself, so that a FIFO without a writer
    // cannot hang the program before the first read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        fail(error, error == ENOENT && folderOfPathIsMissing(path));
    }
    FileReader reader(fd, true);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        fail(errno);
    return reader;
}

FileReader FileReader::standardInput() {
    return FileReader(STDIN_FILENO, false);
}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_) {}

FileReader::~FileReader() {
    if (owned_ && fd_ >= 0)
        ::close(fd_);
}

std::size_t FileReader::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            fail(errno);
    }
}

std::uint64_t FileReader::size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

void FileReader::close() {
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports EINTR.
    if (owned_ && fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        fail(errno);
}

}  // namespace glimwick
