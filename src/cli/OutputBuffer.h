#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace glimwick {

// Collects output in one large buffer and writes it to a descriptor in big
// pieces: the salvage emits many short lines, and a write per line would cost
// more than the salvage itself.
class OutputBuffer {
public:
    explicit OutputBuffer(int fd, std::size_t capacity = 1 << 20);
    ~OutputBuffer();

    void appendLine(std::string_view line);
    void flush();  // throws std::system_error when the write fails

private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace glimwick
