#pragma once

#include <string>

#include "platform/core/Progress.h"
#include "salvage/ImportSet.h"

namespace glimwick {

class TRichTextBox;

// How an import turns a file's bytes into lines: the byte filter, or document
// recovery (Options > Import > Unpack Documents).
enum class ImportMode { SalvageBytes, UnpackDocuments };

// Reads a file from its first to its last byte in requests of ReadBlockSize,
// turns it into lines of the set by the mode and appends each to the box. The
// progress is asked after every block, and every little while a read waits
// for a source that has nothing to say yet (a FIFO, a device), so that it can
// show itself and offer Cancel either way.
//
// A stop asked through the progress ends the import early, as if the file
// ended there: the line read so far is appended and the file is closed.
// Throws Failure; whatever the box took before stays, and the file is closed
// on every path.
void importFile(const std::string& path, ImportSet set, ImportMode mode, TRichTextBox& box,
                Progress* progress = nullptr);

}  // namespace glimwick
