#pragma once

#include <string>

#include "salvage/ImportSet.h"

namespace glimwick {

class TRichTextBox;

// Reads a file from its first to its last byte in blocks of ReadBlockSize,
// salvages its lines and appends each to the box. Throws Failure; whatever
// the box took before a failure stays, and the file is closed on every path.
void importFile(const std::string& path, ImportSet set, TRichTextBox& box);

}  // namespace glimwick
