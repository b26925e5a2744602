#pragma once

#include <cstdint>
#include <string_view>

namespace glimwick::recovery {

// Receives recovered text one line at a time: UTF-8, without a line break.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void line(std::string_view utf8) = 0;
};

// Hands lines on and counts the bytes of text they make (a line break each),
// for a part's report.
class CountingSink final : public LineSink {
public:
    explicit CountingSink(LineSink& next) : next_(next) {}
    void line(std::string_view utf8) override {
        bytes_ += utf8.size() + 1;
        next_.line(utf8);
    }
    std::uint64_t bytes() const { return bytes_; }

private:
    LineSink& next_;
    std::uint64_t bytes_ = 0;
};

}  // namespace glimwick::recovery
