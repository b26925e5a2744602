/*
 * Reads one deflate block header at a bit offset that may not hold one at all, and refuses wrong
 * bits as early and cheaply as it can. readBlockHeader takes the final flag and the type, then
 * hands over to the reader for a stored or a dynamic block. The dynamic path goes from the counts
 * to the code-length code, then to the code lengths of both alphabets, and builds the decoding
 * tables last. The header is filled in along the way, so its values count only after Step::Ok.
 */
#include "recovery/BlockHeader.h"

#include <algorithm>
#include <array>

namespace glimwick::recovery::flate {
namespace {

constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// The code-length code (seven bits at most), decoded through a table of
// every 7-bit pattern: cheap to build for each of many candidate headers.
class CodeLengthCode {
public:
    bool build(const std::uint8_t* lengths) {
        unsigned count[8] = {};
        for (unsigned s = 0; s < 19; ++s)
            ++count[lengths[s]];
        // Zero means a symbol without a code; counted, these would shift the first code of every
        // length below.
        count[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= 7; ++len) {
            left = (left << 1) - int(count[len]);
            if (left < 0)
                return false;
        }
        if (left != 0)
            return false;  // zlib takes only a complete code-length code
        unsigned next[8] = {};
        for (unsigned len = 1, code = 0; len <= 7; ++len) {
            code = (code + count[len - 1]) << 1;
            next[len] = code;
        }
        // Codes of one length go out in symbol order. They arrive first bit first, so the code is
        // reversed to index the table: the 2-bit code 01 reads as 2 and fills 2, 6, 10 and so on,
        // whatever the bits after it. Because the code is complete, no entry stays empty.
        for (unsigned s = 0; s < 19; ++s) {
            const unsigned len = lengths[s];
            if (len == 0)
                continue;
            const unsigned code = next[len]++;
            unsigned read = 0;
            for (unsigned i = 0; i < len; ++i)
                read |= ((code >> (len - 1 - i)) & 1) << i;
            for (unsigned k = read; k < 128; k += 1u << len)
                table_[k] = std::uint8_t(s << 3 | len);
        }
        return true;
    }
    unsigned symbol(std::uint64_t bits) const { return table_[bits & 127] >> 3; }
    unsigned length(std::uint64_t bits) const { return table_[bits & 127] & 7; }

private:
    std::array<std::uint8_t, 128> table_{};
};

// Whether lengths make a code zlib decodes with (see HuffmanCode::build),
// without building it.
bool usable(const std::uint8_t* lengths, unsigned n) {
    // Takes an empty code, a complete one, or a single 1-bit code. Lengths must be at most 15.
    unsigned count[16] = {};
    unsigned longest = 0;
    for (unsigned s = 0; s < n; ++s) {
        ++count[lengths[s]];
        longest = std::max<unsigned>(longest, lengths[s]);
    }
    if (longest == 0)
        return true;
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
        left = (left << 1) - int(count[len]);
        if (left < 0)
            return false;
    }
    return left == 0 || longest == 1;
}

// The length field starts at the next byte boundary after the three header bits: from bit 13 that
// is 16, from bit 14 it is 24. A length of 5 must come with 0xfffa. Whether the data itself lies
// within the span is left to the caller.
Step readStored(const BitSpan& in, std::uint64_t bit, BlockHeader& header) {
    const std::uint64_t data = ((bit + 3 + 7) & ~std::uint64_t(7));
    if (!in.has(data, 32))
        return Step::NeedMore;
    const std::uint64_t v = in.peek(data);
    const unsigned length = unsigned(v & 0xffff);
    const unsigned complement = unsigned((v >> 16) & 0xffff);
    if ((length ^ 0xffff) != complement)
        return Step::Invalid;
    header.storedLength = std::uint16_t(length);
    header.end = data + 32;
    return Step::Ok;
}

Step readDynamic(const BitSpan& in, std::uint64_t bit, BlockHeader& header, BlockCodes& codes) {
    if (!in.has(bit, 17))
        return Step::NeedMore;
    std::uint64_t v = in.peek(bit);
    const unsigned literals = unsigned(v & 31) + 257;
    const unsigned distances = unsigned((v >> 5) & 31) + 1;
    const unsigned lengthCodes = unsigned((v >> 10) & 15) + 4;
    // The fields can say up to 288 and 32. This check also keeps the writes below inside lengths,
    // which has room for 286 + 30.
    if (literals > 286 || distances > 30)
        return Step::Invalid;
    bit += 14;
    if (!in.has(bit, 3 * lengthCodes))
        return Step::NeedMore;
    v = in.peek(bit);
    std::uint8_t clLengths[19] = {};
    // Lengths the header leaves off stay zero. With the smallest count, 4, only symbols 16, 17, 18
    // and 0 can have a code.
    for (unsigned i = 0; i < lengthCodes; ++i)
        clLengths[kCodeLengthOrder[i]] = std::uint8_t((v >> (3 * i)) & 7);
    bit += 3 * lengthCodes;
    CodeLengthCode clCode;
    if (!clCode.build(clLengths))
        return Step::Invalid;

    std::uint8_t lengths[286 + 30] = {};
    const unsigned total = literals + distances;
    std::int32_t literalRoom = std::int32_t(1) << kMaxCodeBits;  // Kraft sums, in 2^-15ths
    std::int32_t distanceRoom = std::int32_t(1) << kMaxCodeBits;
    unsigned n = 0;
    unsigned have = 0;  // valid bits in v, read from `bit` on
    while (n < total) {
        // Near the end of the span a refill may still leave fewer than 14 bits, hence the two
        // checks against have below.
        if (have < 14) {  // a code-length symbol and its extra bits take at most 14
            const std::uint64_t available = bit < in.endBit() ? in.endBit() - bit : 0;
            v = in.peek(bit);
            have = unsigned(std::min<std::uint64_t>(available, 57));
        }
        const unsigned symbol = clCode.symbol(v);
        const unsigned length = clCode.length(v);
        if (length > have)
            return Step::NeedMore;
        v >>= length;
        unsigned used = length;
        unsigned repeat = 1;
        std::uint8_t value = std::uint8_t(symbol);
        if (symbol == 16) {
            // Symbol 16 repeats the previous length, and there is none yet.
            if (n == 0)
                return Step::Invalid;
            value = lengths[n - 1];
            repeat = 3 + unsigned(v & 3);
            used += 2;
        } else if (symbol == 17) {
            value = 0;
            repeat = 3 + unsigned(v & 7);
            used += 3;
        } else if (symbol == 18) {
            value = 0;
            repeat = 11 + unsigned(v & 127);
            used += 7;
        }
        if (used > have)
            return Step::NeedMore;
        // Both alphabets form one sequence, so a run may cross from literals into distances, but
        // not go past the last distance.
        if (n + repeat > total)
            return Step::Invalid;
        for (unsigned i = 0; i < repeat; ++i) {
            // Over-subscribed already: most false headers fail early here.
            if (value != 0) {
                // Chosen anew for each length, since a run can cross into the distances. A 1-bit
                // code takes half the room, so a third one in the same alphabet fails here.
                std::int32_t& left = n < literals ? literalRoom : distanceRoom;
                left -= std::int32_t(1) << (kMaxCodeBits - value);
                if (left < 0)
                    return Step::Invalid;
            }
            lengths[n++] = value;
        }
        // v has already lost the symbol's own bits, so only the extra bits are shifted out: for
        // symbol 18 with a 3-bit code, used is 10 and the shift is 7.
        bit += used;
        v >>= used - length;
        have -= used;
    }
    // Without a code for it the block could never end. There are at least 257 literal lengths, so
    // the entry was read.
    if (lengths[kEndOfBlock] == 0)
        return Step::Invalid;
    // Most false headers fail here, before any table is built.
    if (!usable(lengths, literals) || !usable(lengths + literals, distances))
        return Step::Invalid;
    if (!codes.literals.build(lengths, literals, HuffmanCode::Role::Literals) ||
        !codes.distances.build(lengths + literals, distances, HuffmanCode::Role::Distances))
        return Step::Invalid;
    header.end = bit;
    return Step::Ok;
}

}  // namespace

Step readBlockHeader(const BitSpan& in, std::uint64_t bit, BlockHeader& header, BlockCodes& codes) {
    if (!in.has(bit, 3))
        return Step::NeedMore;
    const unsigned first = unsigned(in.peek(bit) & 7);
    // Set before the type is known, so a failed read changes header too. A caller trying several
    // offsets must read the chosen one again, as nextBlockHeader does.
    header.start = bit;
    header.final = (first & 1) != 0;
    header.storedLength = 0;
    switch (first >> 1) {
        case 0:
            header.type = BlockHeader::Type::Stored;
            return readStored(in, bit, header);
        case 1:
            header.type = BlockHeader::Type::Fixed;
            // A fixed block has nothing after its three bits; codes is left as it was.
            header.end = bit + 3;
            return Step::Ok;
        case 2:
            header.type = BlockHeader::Type::Dynamic;
            return readDynamic(in, bit + 3, header, codes);
        default:
            return Step::Invalid;
    }
}

}  // namespace glimwick::recovery::flate
