#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace glimwick {

// A failure of a command: carries the text the error box shows. Commands do
// not catch it; the command dispatcher does.
class Failure : public std::runtime_error {
public:
    explicit Failure(std::string_view message) : std::runtime_error(std::string(message)) {}
};

// Stops a command that the user cancelled: like a failure it abandons the rest
// of the command, but nothing is shown.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace glimwick
