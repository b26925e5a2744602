/*
 * Rewrites a status line as the reading goes on and erases it on destruction. The rate is the
 * average since construction, not the speed of the moment.
 */
#include "cli/Progress.h"

#include <cstdio>

#include "cli/Report.h"

namespace glimwick::cli {
namespace {

constexpr auto kEvery = std::chrono::milliseconds(250);
constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

Progress::Progress(std::string input, std::uint64_t size) : input_(std::move(input)), size_(size) {}

Progress::~Progress() {
    if (anything_)
        std::fputs("\r\033[K", stderr);
}

void Progress::update(std::uint64_t done) {
    const auto now = Clock::now();
    // shown_ starts equal to start_, so an input finished within 250 ms prints nothing and leaves
    // nothing to erase.
    if (now - shown_ < kEvery)
        return;
    shown_ = now;
    anything_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? double(done) / kMiB / seconds : 0;
    // A size of 0 means no total, and would divide by zero. 50 MiB of 200 after 2 seconds shows 25
    // % and 25.0 MiB/s.
    if (size_ > 0)
        std::fprintf(stderr, "\r\033[K%.*s: %s: %.1f of %.1f MiB (%.0f %%), %.1f MiB/s",
                     int(kProgram.size()), kProgram.data(), input_.c_str(), double(done) / kMiB,
                     double(size_) / kMiB, 100.0 * double(done) / double(size_), rate);
    else
        std::fprintf(stderr, "\r\033[K%.*s: %s: %.1f MiB, %.1f MiB/s", int(kProgram.size()),
                     kProgram.data(), input_.c_str(), double(done) / kMiB, rate);
    std::fflush(stderr);
}

}  // namespace glimwick::cli
