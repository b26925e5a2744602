/*
 * Turns code lengths into canonical Huffman tables and reads deflate symbols with them from any
 * bit position. decodeSymbol peeks a word of input, has decodeBits match it against the block's
 * two codes, then judges whether enough real input stood behind the answer. Codes short enough
 * resolve by one table lookup; the rest take a walk over the counts and sorted symbols that build
 * left.
 */
#include "recovery/DeflateCode.h"

#include <cstring>

namespace glimwick::recovery::flate {
namespace {

// Huffman codes arrive top bit first, but peek puts the first bit lowest, so table indexes need
// the code mirrored: 110 becomes 011.
unsigned reversed(unsigned code, unsigned length) {
    unsigned r = 0;
    for (unsigned i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

BlockCodes makeFixedCodes() {
    BlockCodes codes;
    std::uint8_t lengths[kLiteralCodes];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    codes.literals.build(lengths, kLiteralCodes, HuffmanCode::Role::Literals);
    std::memset(lengths, 5, kDistanceCodes);
    codes.distances.build(lengths, kDistanceCodes, HuffmanCode::Role::Distances);
    return codes;
}

}  // namespace

std::uint64_t BitSpan::peek(std::uint64_t bit) const {
    // `bit` must not lie before the span's base, as the subtraction is unsigned.
    const std::uint64_t byte = bit / 8 - base;
    std::uint64_t word = 0;
    if (byte + 8 <= size) {
        std::memcpy(&word, data + byte, 8);  // little-endian hosts only, as the format is
    } else {
        for (std::uint64_t i = 0; i < 8 && byte + i < size; ++i)
            word |= std::uint64_t(data[byte + i]) << (8 * i);
    }
    // Dropping up to 7 bits of the first byte leaves at least 57.
    return word >> (bit & 7);
}

bool HuffmanCode::build(const std::uint8_t* lengths, unsigned count, Role role) {
    count_.fill(0);
    fast_.fill(0);
    unsigned longest = 0;
    symbolCount_ = 0;
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] > kMaxCodeBits)
            return false;
        ++count_[lengths[s]];
        symbolCount_ += lengths[s] != 0;
        if (lengths[s] > longest)
            longest = lengths[s];
    }
    count_[0] = 0;
    if (symbolCount_ == 0)
        return role == Role::Distances;  // a block of literals only needs no distances
    // Codes still free at each length: lengths 1, 2, 2 give 1, then 0, a complete code. Below 0,
    // too many were handed out.
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = (left << 1) - count_[len];
        if (left < 0)
            return false;
    }
    if (left > 0 && (role == Role::CodeLengths || longest != 1))
        return false;

    // One slot beyond the longest length, because the loop also writes offset[len + 1].
    std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len)
        offset[len + 1] = std::uint16_t(offset[len] + count_[len]);
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] != 0)
            sorted_[offset[lengths[s]]++] = std::uint16_t(s);
    }
    // Canonical codes, in the order of the sorted symbols; the short ones
    // fill every fast entry that starts with them.
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        for (unsigned i = 0; i < count_[len]; ++i, ++code, ++index) {
            if (len > kFastBits)
                continue;
            const unsigned entry = unsigned(sorted_[index]) << 4 | len;
            // A 3-bit code fills every eighth entry, 128 of 1024.
            for (unsigned k = reversed(code, len); k < (1u << kFastBits); k += 1u << len)
                fast_[k] = std::uint16_t(entry);
        }
        code <<= 1;
    }
    return true;
}

// `first` is the lowest code of the current length and `index` its place in sorted_. With lengths
// 1, 2, 2, bits 1 then 0 miss at length 1, then match sorted_[1].
HuffmanCode::Match HuffmanCode::decodeSlowly(std::uint64_t bits) const {
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        code |= int(bits & 1);
        bits >>= 1;
        const int n = count_[len];
        if (code - first < n)
            return {sorted_[std::size_t(index + code - first)], len};
        index += n;
        first = (first + n) << 1;
        code <<= 1;
    }
    return {};
}

const BlockCodes& fixedCodes() {
    static const BlockCodes codes = makeFixedCodes();
    return codes;
}

Step decodeSymbol(const BitSpan& in, std::uint64_t bit, const BlockCodes& codes, Symbol& symbol) {
    const std::uint64_t available = bit < in.endBit() ? in.endBit() - bit : 0;
    if (available == 0)
        return Step::NeedMore;
    // Bits past the end read as zeros: a symbol found there may not be real,
    // and one not found may yet be.
    if (!decodeBits(in.peek(bit), codes, symbol))
        return available >= 48 ? Step::Invalid : Step::NeedMore;
    return symbol.bits <= available ? Step::Ok : Step::NeedMore;
}

}  // namespace glimwick::recovery::flate
