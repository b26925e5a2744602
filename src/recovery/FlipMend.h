#pragma once

// Scattered flipped bits. Where decoding shows trouble (a code that reads as
// nothing, or copies that land out of step), one bit a little before it may
// have been flipped. Each bit in turn is set right and the data decoded on
// from the symbol it lies in, past the trouble: the right one decodes on
// cleanly, every copy stopping where matching stops, as an encoder's do.
// A few others may too (a distance's extra bit changes bytes, not the
// count): then the bytes all of them agree on are known and the rest lost.

#include <cstdint>
#include <optional>
#include <vector>

#include "recovery/DeflateCode.h"
#include "recovery/ResumeFit.h"

namespace glimwick::recovery::flate {

// A symbol the walk read: where it starts, and the output before it.
struct SymbolStart {
    std::uint64_t bit = 0;
    std::uint64_t out = 0;
};

struct FlipQuestion {
    BitSpan in;
    const BlockCodes* codes = nullptr;
    bool finalBlock = false;
    History text;                     // output before the starts, for copies to read
    std::vector<SymbolStart> starts;  // ascending, all in the block, in step before the damage
    std::uint64_t trouble = 0;        // input bit where the trouble shows
    bool inputEnds = false;           // nothing follows the span
    // Symbols past the trouble a mended stream must decode cleanly: fewer
    // where other damage may follow closely and something else confirms.
    std::size_t cleanSymbols = 1024;
};

struct FlipMend {
    SymbolStart from;                  // the output is good before from.out
    SymbolStart resume;                // a symbol past the trouble, in step
    std::vector<std::uint8_t> bytes;   // the output between the two
    std::vector<std::uint8_t> lost;    // nonzero where the mends disagree
    std::vector<std::uint64_t> flips;  // the bits that could be the flipped one, latest first
};

// Nothing where no bit explains the trouble, or too many.
std::optional<FlipMend> findFlip(const FlipQuestion& q);

// The bits that decode cleanly past the trouble once set right and then
// furthest, latest first, for a caller that confirms them otherwise (they
// need not agree on what follows); none where there are too many.
std::vector<std::uint64_t> flipsThatDecodeCleanly(const FlipQuestion& q);

}  // namespace glimwick::recovery::flate
