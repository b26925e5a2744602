// Cuts the input into random blocks and checks that document recovery gives
// the lines of the whole input fed as one block, each valid UTF-8 of the set.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "recovery/RecoveredSet.h"
#include "recovery/RecoveryEngine.h"

namespace {

using glimwick::ImportSet;
using glimwick::recovery::RecoveryEngine;
using glimwick::recovery::RecoveryLimits;

RecoveryLimits smallLimits() {
    RecoveryLimits limits;
    limits.maxPartOutput = 256 << 10;
    limits.maxDecodedOutput = 1 << 20;
    limits.lookBackBytes = 1 << 20;
    return limits;
}

bool recovered(ImportSet set, std::string_view line) {
    const auto kept = [set](char32_t c) { return glimwick::recovery::keeps(set, c); };
    return !line.empty() && glimwick::fuzzing::wellFormedUtf8(line, kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    glimwick::fuzzing::checkPiecesChangeNothing(
        data, size, 3000,
        [](ImportSet set, auto onLine) {
            return RecoveryEngine(set, onLine, nullptr, smallLimits());
        },
        recovered);
    return 0;
}
