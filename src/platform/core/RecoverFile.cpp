#include "platform/core/RecoverFile.h"

namespace glimwick {

void recoverFile(FileReader& reader, ImportSet set,
                 const recovery::RecoveryEngine::LineReceiver& receiver,
                 recovery::PartReporter* reporter,
                 const std::function<void(std::uint64_t bytesRead)>& afterBlock,
                 std::size_t blockSize) {
    recovery::RecoveryEngine engine(set, receiver, reporter);
    std::uint64_t done = 0;
    reader.readBlocks(
        [&](std::string_view block) {
            engine.Feed(block);
            done += block.size();
            if (afterBlock)
                afterBlock(done);
        },
        blockSize);
    engine.Finish();
}

}  // namespace glimwick
