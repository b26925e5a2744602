// Cuts the input into random blocks and checks that document recovery gives
// the lines of the whole input fed as one block, each valid UTF-8 of the set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

std::vector<std::string> linesOf(ImportSet set, std::string_view input,
                                 const std::vector<std::size_t>& cuts) {
    std::vector<std::string> lines;
    RecoveryEngine engine(
        set, [&lines](std::string_view line) { lines.emplace_back(line); }, nullptr, smallLimits());
    std::size_t at = 0;
    for (const std::size_t size : cuts) {
        engine.Feed(input.substr(at, size));
        at += size;
    }
    engine.Feed(input.substr(at));
    engine.Finish();
    return lines;
}

// Decodes line as UTF-8; false when it is not well-formed or holds a
// character the set does not keep.
bool wellFormed(ImportSet set, std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        if (length == 0 || i + length > line.size())
            return false;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(line[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (b & 0x3F);
        }
        if (!glimwick::recovery::keeps(set, c))
            return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    unsigned seed = data[0] | (data[1] << 8);
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<std::size_t> cuts;
    for (std::size_t total = 0; total < input.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t cut = (seed >> 16) % 3000;
        cuts.push_back(std::min(cut, input.size() - total));
        total += cuts.back();
    }
    for (const ImportSet set : {ImportSet::PrintableSet, ImportSet::LetterSet}) {
        const auto whole = linesOf(set, input, {});
        if (linesOf(set, input, cuts) != whole)
            std::abort();
        for (const auto& line : whole) {
            if (line.empty() || !wellFormed(set, line))
                std::abort();
        }
    }
    return 0;
}
