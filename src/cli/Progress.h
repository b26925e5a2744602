#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace glimwick::cli {

// --progress: one line on standard error, rewritten in place, with the bytes
// of the input read so far, of its size when it has one, and the rate; a
// few times a second at most. The caller shows it only on a terminal.
class Progress {
public:
    Progress(std::string input, std::uint64_t size);
    ~Progress();  // clears the line when anything was shown
    void update(std::uint64_t done);

private:
    using Clock = std::chrono::steady_clock;

    std::string input_;
    std::uint64_t size_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point shown_ = start_;
    bool anything_ = false;
};

}  // namespace glimwick::cli
