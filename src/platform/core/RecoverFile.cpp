/*
 * Feeds the rest of a file to a recovery engine that lives for one call.
 */
#include "platform/core/RecoverFile.h"

#include "platform/core/FeedFile.h"

namespace glimwick {

void recoverFile(FileReader& reader, ImportSet set,
                 const recovery::RecoveryEngine::LineReceiver& receiver,
                 recovery::PartReporter* reporter,
                 const std::function<void(std::uint64_t bytesRead)>& afterBlock,
                 std::size_t blockSize) {
    recovery::RecoveryEngine engine(set, receiver, reporter);
    // feedFile ends with Finish(), so lines held back can follow the last afterBlock.
    feedFile(reader, engine, afterBlock, blockSize);
}

}  // namespace glimwick
