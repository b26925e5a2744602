#pragma once

#include <string_view>

namespace glimwick::recovery {

// Receives recovered text one line at a time: UTF-8, without a line break.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void line(std::string_view utf8) = 0;
};

}  // namespace glimwick::recovery
