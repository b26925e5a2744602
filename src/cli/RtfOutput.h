#pragma once

#include <string>
#include <vector>

#include "cli/Inputs.h"

namespace glimwick::cli {

// Writes the document the window would save after importing the same
// inputs, in its start-up format, to the file outName, by the window's own
// rules for saving. A file is written only when every input was read; a
// stream (a device, a FIFO, standard output) gets the whole document of the
// inputs that could be read. Every failure is reported; the exit status is 0
// when all went well, else 1.
int salvageToRtf(const std::string& outName, const std::vector<std::string>& files,
                 const SalvageMode& mode);

}  // namespace glimwick::cli
