#pragma once

#include <array>
#include <cstdint>

#include "recovery/DeflateCode.h"

namespace glimwick::recovery::flate {

// A deflate block header read at some bit offset, checked as zlib checks it.
struct BlockHeader {
    enum class Type : std::uint8_t { Stored, Fixed, Dynamic };
    std::uint64_t start = 0;  // the header's first bit
    std::uint64_t end = 0;    // the first bit after it (a stored block: its first data bit)
    Type type = Type::Stored;
    bool final = false;
    std::uint16_t storedLength = 0;
};

// Reads the header at `bit`. A dynamic block's codes go to `codes`; a fixed
// block decodes with fixedCodes(). Invalid: no zlib would take these bits
// for a block header. NeedMore: the span ends inside the header.
Step readBlockHeader(const BitSpan& in, std::uint64_t bit, BlockHeader& header, BlockCodes& codes);

// The codes a block decodes with, once its header has been read.
inline const BlockCodes& codesOf(const BlockHeader& header, const BlockCodes& dynamic) {
    return header.type == BlockHeader::Type::Fixed ? fixedCodes() : dynamic;
}

// Kraft sums of four 3-bit code-length-code lengths, in 128ths.
struct CodeLengthKraft {
    std::array<std::uint16_t, 4096> sum{};
    CodeLengthKraft() {
        for (unsigned v = 0; v < 4096; ++v) {
            unsigned s = 0;
            for (unsigned f = 0; f < 4; ++f) {
                const unsigned len = (v >> (3 * f)) & 7;
                if (len != 0)
                    s += 128u >> len;
            }
            sum[v] = std::uint16_t(s);
        }
    }
};
inline const CodeLengthKraft kCodeLengthKraft;

// A cheap first test on the 64 bits at a candidate offset (and the 64 after
// them): false where a dynamic header cannot start (wrong type, too many
// codes, a code-length code that is not complete). Passes about one offset
// in a thousand of random bits; readBlockHeader decides.
inline bool mayStartDynamicBlock(std::uint64_t bits, std::uint64_t moreBits) {
    if (((bits >> 1) & 3) != 2 || ((bits >> 3) & 31) > 29 || ((bits >> 8) & 31) > 29)
        return false;
    // The code-length code lengths start at bit 17, three bits for each.
    const unsigned width = 3 * (unsigned((bits >> 13) & 15) + 4);
    const std::uint64_t fields = (bits >> 17) | (moreBits << 47);
    const std::uint64_t used = fields & ((std::uint64_t(1) << width) - 1);  // width < 64
    const auto& k = kCodeLengthKraft.sum;
    const unsigned sum = k[used & 4095] + k[(used >> 12) & 4095] + k[(used >> 24) & 4095] +
                         k[(used >> 36) & 4095] + k[(used >> 48) & 4095];
    return sum == 128;  // complete, as zlib wants a code-length code
}

}  // namespace glimwick::recovery::flate
