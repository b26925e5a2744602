#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "salvage/ImportSet.h"

namespace glimwick::cli {

// The command line reads in far larger blocks than the window's 2048 bytes:
// fewer system calls, and the filter gives the same lines whatever the cut.
inline constexpr std::size_t InputBlockSize = 256 * 1024;
// Document recovery scans a block of 512 KiB or more where it lies, without
// copying it first.
inline constexpr std::size_t DocumentBlockSize = 4 * 1024 * 1024;

using LineReceiver = std::function<void(std::string_view line)>;

// How the inputs are read.
struct SalvageMode {
    ImportSet set = ImportSet::PrintableSet;
    bool documents = false;  // document recovery instead of the byte filter
    bool list = false;       // with documents: a line a part found, on standard error
    bool progress = false;   // a progress line on standard error, when it is a terminal
};

struct InputsRead {
    bool all = true;         // every input was read to its end
    bool replayable = true;  // every input is a named regular file
};

// Salvages every input in turn, "-" being standard input, into one stream
// of lines, by the byte filter or by document recovery. An input that cannot be read is reported
// (after beforeReport, which lets the lines before it out first) and the others still run. The
// receiver must not throw Failure, which would pass for the input's; its other exceptions end the
// reading.
InputsRead salvageInputs(const std::vector<std::string>& files, const SalvageMode& mode,
                         const LineReceiver& receiver, const std::function<void()>& beforeReport);

}  // namespace glimwick::cli
