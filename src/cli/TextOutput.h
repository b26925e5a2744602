#pragma once

#include <string>
#include <vector>

#include "cli/Inputs.h"

namespace glimwick::cli {

// Writes the salvaged lines of the inputs to standard output, each followed
// by a newline. Every failure is reported: each input that cannot be read,
// and a write error, which ends the reading. The exit status: 0 when all
// went well, else 1.
int salvageToStandardOutput(const std::vector<std::string>& files, const SalvageMode& mode);

}  // namespace glimwick::cli
