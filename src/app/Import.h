#pragma once

#include <cstdint>
#include <string>

#include "salvage/ImportSet.h"

namespace glimwick {

class TRichTextBox;

// Told how far a running import has come. due() is asked after every block
// and must be cheap; update() may stop the import by throwing Abort.
class ImportProgress {
public:
    virtual ~ImportProgress() = default;
    virtual bool due() = 0;
    // total is 0 when the size is unknown (a pipe, a device).
    virtual void update(std::uint64_t bytesRead, std::uint64_t total) = 0;
};

// Reads a file from its first to its last byte in blocks of ReadBlockSize,
// salvages its lines and appends each to the box. Throws Failure (or Abort
// from the progress); whatever the box took before stays, and the file is
// closed on every path.
void importFile(const std::string& path, ImportSet set, TRichTextBox& box,
                ImportProgress* progress = nullptr);

}  // namespace glimwick
