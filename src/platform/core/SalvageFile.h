#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/core/FileReader.h"
#include "salvage/SalvageFilter.h"

namespace glimwick {

// The import's reading: the rest of the file in blocks of blockSize through
// a salvage filter of the set, then the last, unterminated line. afterBlock,
// when given, learns after every block how many bytes have been read so far.
// The lines are the same whatever the block size. Does not close the file.
void salvageFile(FileReader& reader, ImportSet set, const SalvageFilter::LineReceiver& receiver,
                 const std::function<void(std::uint64_t bytesRead)>& afterBlock = {},
                 std::size_t blockSize = ReadBlockSize);

}  // namespace glimwick
