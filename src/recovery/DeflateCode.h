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

// Reads the symbol at `bit` with the block's codes.
Step decodeSymbol(const BitSpan& in, std::uint64_t bit, const BlockCodes& codes, Symbol& symbol);

}  // namespace glimwick::recovery::flate
