/*
 * Ties a salvage filter made afresh for each call to the block-wise file feeder, so no filter
 * state carries over between files.
 */
#include "platform/core/SalvageFile.h"

#include "platform/core/FeedFile.h"

namespace glimwick {

void salvageFile(FileReader& reader, ImportSet set, const SalvageFilter::LineReceiver& receiver,
                 const std::function<void(std::uint64_t bytesRead)>& afterBlock,
                 std::size_t blockSize) {
    SalvageFilter filter(set, receiver);
    feedFile(reader, filter, afterBlock, blockSize);
}

}  // namespace glimwick
