/*
 * Gathers lines in memory and writes them out when the next one would not fit, on an explicit
 * flush, or on destruction. Bytes from used_ on are free space, and a flush leaves used_ at zero
 * whether it succeeds or throws.
 */
#include "cli/OutputBuffer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace glimwick {

OutputBuffer::OutputBuffer(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity) {}

OutputBuffer::~OutputBuffer() {
    try {
        flush();
    } catch (...) {
        // Reported by an explicit flush; a destructor must not throw.
    }
}

void OutputBuffer::appendLine(std::string_view line) {
    if (line.size() + 1 > buffer_.size() - used_)
        flush();
    if (line.size() + 1 > buffer_.size())
        buffer_.resize(line.size() + 1);
    std::memcpy(buffer_.data() + used_, line.data(), line.size());
    used_ += line.size();
    buffer_[used_++] = '\n';
}

void OutputBuffer::flush() {
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            // Dropped before the throw, so the destructor's flush does not try the same bytes
            // again.
            used_ = 0;
            throw std::system_error(error, std::generic_category());
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
}

}  // namespace glimwick
