#include "platform/core/RecoverFile.h"

namespace glimwick {

void recoverFile(FileReader& reader, ImportSet set,
                 const recovery::RecoveryEngine::LineReceiver& receiver,
                 recovery::PartReporter* reporter,
                 const std::function<void(std::uint64_t bytesRead)>& afterBlock) {
    recovery::RecoveryEngine engine(set, receiver, reporter);
    std::uint64_t done = 0;
    reader.readBlocks([&](std::string_view block) {
        engine.Feed(block);
        done += block.size();
        if (afterBlock)
            afterBlock(done);
    });
    engine.Finish();
}

}  // namespace glimwick
