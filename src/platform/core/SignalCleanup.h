#pragma once

#include <string>

namespace glimwick {

// What SIGINT, SIGTERM and SIGHUP must not leave behind: a hidden temporary
// file beside a saved one, or a file rewritten in place, half old and half
// new. A program that wants this calls removeTemporariesOnSignals() once at
// its start; the savers use the two guards below whether or not it did.
//
// The handlers remove every temporary that is registered, then let the
// signal end the program as it would have without them (a shell reports
// 130, 143 or 129). A signal the program was started with ignored stays
// ignored.
void removeTemporariesOnSignals();

// While it lives, the file is removed if one of those signals ends the
// program. Holds a few files at a time; more are simply not guarded.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(const std::string& path);
    ~TemporaryFileGuard();
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

private:
    int slot_;
};

// While one lives, those signals wait: they take effect, as above, when the
// last one ends.
class FatalSignalsDeferred {
public:
    FatalSignalsDeferred();
    ~FatalSignalsDeferred();
    FatalSignalsDeferred(const FatalSignalsDeferred&) = delete;
    FatalSignalsDeferred& operator=(const FatalSignalsDeferred&) = delete;
};

}  // namespace glimwick
