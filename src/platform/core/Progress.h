#pragma once

#include <cstdint>

namespace glimwick {

// Told how far a long task (an import, a save) has come, so that a window can
// show it and the user can stop it.
class Progress {
public:
    virtual ~Progress() = default;
    // Asked after every step and while waiting: must be cheap. True when an
    // update is due.
    virtual bool due() = 0;
    // done and total count the same unit; total is 0 while unknown (a pipe, a
    // device). cancellable: whether the task can still stop here. Returns
    // false when the user asks it to stop.
    virtual bool update(std::uint64_t done, std::uint64_t total, bool cancellable) = 0;
};

}  // namespace glimwick
