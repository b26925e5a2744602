#include "platform/core/SalvageFile.h"

namespace glimwick {

void salvageFile(FileReader& reader, ImportSet set, const SalvageFilter::LineReceiver& receiver,
                 const std::function<void(std::uint64_t bytesRead)>& afterBlock,
                 std::size_t blockSize) {
    SalvageFilter filter(set, receiver);
    std::uint64_t done = 0;
    reader.readBlocks(
        [&](std::string_view block) {
            filter.Feed(block);
            done += block.size();
            if (afterBlock)
                afterBlock(done);
        },
        blockSize);
    filter.Finish();
}

}  // namespace glimwick
