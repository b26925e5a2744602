#pragma once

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

// A cheap first test on the 64 bits at a candidate offset (and the 64 after): false where a
// dynamic header cannot start (wrong type, too many codes, a code-length
// code that is not complete). Passes about one offset in a hundred of
// random bits; readBlockHeader decides.
bool mayStartDynamicBlock(std::uint64_t bits, std::uint64_t moreBits);

}  // namespace glimwick::recovery::flate
