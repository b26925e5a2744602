#pragma once

// What the search after damage needs of the deflate format (RFC 1951):
// reading bits at any offset, the Huffman codes of a block, and the symbols
// they stand for. It never produces output: zlib inflates. This only looks
// at codes, to tell where a block or a symbol starts and whether the bits
// from there read as deflate data at all.

#include <array>
#include <cstddef>
#include <cstdint>

namespace glimwick::recovery::flate {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLiteralCodes = 288;  // 286 usable, two more in the fixed code
constexpr unsigned kDistanceCodes = 32;  // 30 usable, two more in the fixed code
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;

// Bytes seen as a string of bits, least significant bit first, addressed by
// an absolute bit position (bit 8*k is the lowest bit of the byte at input
// offset k; the span starts at input offset `base`).
struct BitSpan {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint64_t base = 0;

    std::uint64_t endBit() const { return (base + size) * 8; }
    bool has(std::uint64_t bit, unsigned count) const { return bit + count <= endBit(); }
    // Up to 57 bits from `bit` on (bits past the end read as zero).
    std::uint64_t peek(std::uint64_t bit) const;
};

// A canonical Huffman code as a block header gives it, refused where zlib
// refuses it: over-subscribed, or incomplete (except the lone one-bit code
// zlib allows for literals and distances).
class HuffmanCode {
public:
    enum class Role { CodeLengths, Literals, Distances };

    // False where the lengths make no code zlib would decode with.
    bool build(const std::uint8_t* lengths, unsigned count, Role role);

    // The symbol whose code starts the bits given, and its length in bits;
    // length 0 where no code matches.
    struct Match {
        unsigned symbol = 0;
        unsigned length = 0;
    };
    Match decode(std::uint64_t bits) const {
        const std::uint16_t e = fast_[bits & kFastMask];
        if (e != 0)
            return {unsigned(e >> 4), unsigned(e & 15)};
        return decodeSlowly(bits);
    }
    bool empty() const { return symbolCount_ == 0; }

private:
    static constexpr unsigned kFastBits = 10;
    static constexpr std::uint64_t kFastMask = (1u << kFastBits) - 1;
    Match decodeSlowly(std::uint64_t bits) const;

    std::array<std::uint16_t, 1u << kFastBits> fast_{};  // symbol << 4 | length, 0: look further
    std::array<std::uint16_t, kMaxCodeBits + 1> count_{};
    std::array<std::uint16_t, kLiteralCodes> sorted_{};
    unsigned symbolCount_ = 0;
};

// The codes one block decodes with.
struct BlockCodes {
    HuffmanCode literals;
    HuffmanCode distances;
};
const BlockCodes& fixedCodes();

// One decoded symbol: a literal byte, a copy, or the end of the block.
struct Symbol {
    enum class Kind : std::uint8_t { Literal, Copy, End };
    Kind kind = Kind::Literal;
    std::uint8_t literal = 0;
    std::uint16_t length = 0;    // of a copy
    std::uint16_t distance = 0;  // of a copy
    std::uint8_t bits = 0;       // how many input bits the symbol took
    unsigned produces() const {
        return kind == Kind::Literal ? 1 : kind == Kind::Copy ? length : 0;
    }
};

enum class Step { Ok, NeedMore, Invalid };

inline constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                    4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                    9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The most bits one symbol takes: a length's code and extra bits, and its
// distance's.
inline constexpr unsigned kMaxSymbolBits = 48;

// Reads the symbol the low bits of `v` start with (at least 48 of them
// valid). Sets symbol.bits; false where no symbol starts there.
inline bool decodeBits(std::uint64_t v, const BlockCodes& codes, Symbol& symbol) {
    const auto lit = codes.literals.decode(v);
    if (lit.length == 0)
        return false;
    unsigned used = lit.length;
    v >>= lit.length;
    if (lit.symbol < 256) {
        symbol.kind = Symbol::Kind::Literal;
        symbol.literal = std::uint8_t(lit.symbol);
    } else if (lit.symbol == kEndOfBlock) {
        symbol.kind = Symbol::Kind::End;
    } else {
        const unsigned index = lit.symbol - 257;
        if (index >= 29)
            return false;
        const unsigned extra = kLengthExtra[index];
        symbol.kind = Symbol::Kind::Copy;
        symbol.length = std::uint16_t(kLengthBase[index] + (v & ((1u << extra) - 1)));
        v >>= extra;
        used += extra;
        const auto d = codes.distances.decode(v);
        if (d.length == 0 || d.symbol >= 30)
            return false;
        v >>= d.length;
        used += d.length;
        const unsigned dextra = kDistanceExtra[d.symbol];
        symbol.distance = std::uint16_t(kDistanceBase[d.symbol] + (v & ((1u << dextra) - 1)));
        used += dextra;
    }
    symbol.bits = std::uint8_t(used);
    return true;
}

// Reads the symbol at `bit` with the block's codes.
Step decodeSymbol(const BitSpan& in, std::uint64_t bit, const BlockCodes& codes, Symbol& symbol);

}  // namespace glimwick::recovery::flate
