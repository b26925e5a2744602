#pragma once

#include <stdexcept>
#include <string>

namespace glimwick {

// A failure of a command: carries the text the error box shows. Commands do
// not catch it; the command dispatcher does.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace glimwick
