#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/FileReader.h"
#include "recovery/RecoveryEngine.h"

namespace glimwick {

// The import's reading in document recovery: the rest of the file through a
// recovery engine of the set, then what the engine holds back. afterBlock,
// when given, learns after every block how many bytes have been read so far.
// The lines are the same whatever the block size.
// Does not close the file.
void recoverFile(FileReader& reader, ImportSet set,
                 const recovery::RecoveryEngine::LineReceiver& receiver,
                 recovery::PartReporter* reporter = nullptr,
                 const std::function<void(std::uint64_t bytesRead)>& afterBlock = {},
                 std::size_t blockSize = ReadBlockSize);

}  // namespace glimwick
