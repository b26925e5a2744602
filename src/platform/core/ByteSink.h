#pragma once

#include <string_view>

namespace glimwick {

// Where a writer hands its output, piece by piece. write takes the whole
// piece or throws; a sink that has thrown is not written to again.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::string_view piece) = 0;
};

}  // namespace glimwick
