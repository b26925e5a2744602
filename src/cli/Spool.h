#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/ByteSink.h"

namespace glimwick::cli {

// A copy of bytes kept aside in an unnamed file of the temporary folder
// ($TMPDIR, else /tmp), to be written again later: a file that has no name
// cannot be left behind, whatever ends the program. Failures throw Failure
// with a text that names the folder.
class Spool : public ByteSink {
public:
    Spool();
    ~Spool() override;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void write(std::string_view piece) override;
    // Hands everything written so far to the sink, in large pieces.
    void replayInto(ByteSink& sink) const;

private:
    [[noreturn]] void fail(int error) const;

    int fd_ = -1;
    std::string_view folder_;
    std::uint64_t size_ = 0;
};

}  // namespace glimwick::cli
