#include "recovery/DeflateCode.h"

#include <cstring>

namespace glimwick::recovery::flate {
namespace {

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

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
    const std::uint64_t byte = bit / 8 - base;
    std::uint64_t word = 0;
    if (byte + 8 <= size) {
        std::memcpy(&word, data + byte, 8);  // little-endian hosts only, as the format is
    } else {
        for (std::uint64_t i = 0; i < 8 && byte + i < size; ++i)
            word |= std::uint64_t(data[byte + i]) << (8 * i);
    }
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
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = (left << 1) - count_[len];
        if (left < 0)
            return false;
    }
    if (left > 0 && (role == Role::CodeLengths || longest != 1))
        return false;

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
            for (unsigned k = reversed(code, len); k < (1u << kFastBits); k += 1u << len)
                fast_[k] = std::uint16_t(entry);
        }
        code <<= 1;
    }
    return true;
}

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
    std::uint64_t v = in.peek(bit);
    const auto lit = codes.literals.decode(v);
    if (lit.length == 0)
        return available >= kMaxCodeBits ? Step::Invalid : Step::NeedMore;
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
            return used <= available ? Step::Invalid : Step::NeedMore;
        const unsigned extra = kLengthExtra[index];
        symbol.kind = Symbol::Kind::Copy;
        symbol.length = std::uint16_t(kLengthBase[index] + (v & ((1u << extra) - 1)));
        v >>= extra;
        used += extra;
        const auto d = codes.distances.decode(v);
        if (d.length == 0 || d.symbol >= 30) {
            if (used + (d.length ? d.length : kMaxCodeBits) > available)
                return Step::NeedMore;
            return Step::Invalid;
        }
        v >>= d.length;
        used += d.length;
        const unsigned dextra = kDistanceExtra[d.symbol];
        symbol.distance = std::uint16_t(kDistanceBase[d.symbol] + (v & ((1u << dextra) - 1)));
        used += dextra;
    }
    if (used > available)
        return Step::NeedMore;
    symbol.bits = std::uint8_t(used);
    return Step::Ok;
}

}  // namespace glimwick::recovery::flate
