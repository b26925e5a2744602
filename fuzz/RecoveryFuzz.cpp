// Cuts the input into random blocks and checks that document recovery gives
// the lines of the whole input fed as one block, each valid UTF-8 of the set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "recovery/RecoveredSet.h"
#include "recovery/RecoveryEngine.h"

namespace {

using glimwick::ImportSet;
using glimwick::fuzzing::feedInPieces;
using glimwick::fuzzing::pieceSizes;
using glimwick::fuzzing::wellFormedUtf8;
using glimwick::recovery::RecoveryEngine;
using glimwick::recovery::RecoveryLimits;

RecoveryLimits smallLimits() {
    RecoveryLimits limits;
    limits.maxPartOutput = 256 << 10;
    limits.maxDecodedOutput = 1 << 20;
    limits.lookBackBytes = 1 << 20;
    return limits;
}

std::vector<std::string> linesOf(ImportSet set, std::string_view input,
                                 const std::vector<std::size_t>& cuts) {
    std::vector<std::string> lines;
    RecoveryEngine engine(
        set, [&lines](std::string_view line) { lines.emplace_back(line); }, nullptr, smallLimits());
    feedInPieces(engine, input, cuts);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto cuts = pieceSizes(data[0] | (data[1] << 8), input.size(), 3000);
    for (const ImportSet set : {ImportSet::PrintableSet, ImportSet::LetterSet}) {
        const auto whole = linesOf(set, input, {});
        if (linesOf(set, input, cuts) != whole)
            std::abort();
        // Each line valid UTF-8 of characters the set keeps.
        const auto kept = [set](char32_t c) { return glimwick::recovery::keeps(set, c); };
        for (const auto& line : whole) {
            if (line.empty() || !wellFormedUtf8(line, kept))
                std::abort();
        }
    }
    return 0;
}
