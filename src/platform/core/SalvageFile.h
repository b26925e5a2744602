#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/FileReader.h"
#include "salvage/SalvageFilter.h"

namespace glimwick {

// The import's reading: the rest of the file in blocks of ReadBlockSize
// through a salvage filter of the set, then the last, unterminated line.
// afterBlock, when given, learns after every block how many bytes have been
// read so far. Does not close the file.
void salvageFile(FileReader& reader, ImportSet set, const SalvageFilter::LineReceiver& receiver,
                 const std::function<void(std::uint64_t bytesRead)>& afterBlock = {});

}  // namespace glimwick
