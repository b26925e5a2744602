#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/core/FileReader.h"

namespace glimwick {

// The rest of the file in blocks of blockSize through filter (a salvage
// filter or a recovery engine), then filter.Finish(). afterBlock, when
// given, learns after every block how many bytes have been read so far.
template <typename Filter>
void feedFile(FileReader& reader, Filter& filter,
              const std::function<void(std::uint64_t bytesRead)>& afterBlock,
              std::size_t blockSize) {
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
