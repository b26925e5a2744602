#include "recovery/BlockStartSearch.h"

#include <array>
#include <bit>
#include <cstring>

#include "recovery/DamagedInflater.h"

namespace glimwick::recovery::flate {
namespace {

// A fixed-code block is taken for one only when its first literals are text.
constexpr unsigned kFixedOpeningLiterals = 8;
constexpr std::size_t kSymbolsPerCandidate = 1 << 16;
constexpr std::size_t kTextSymbols = 1024;

bool isTextByte(unsigned c) {
    return (c >= 32 && c < 127) || c == 9 || c == 10 || c == 13;
}

// The fixed code of a literal below 144 is its value plus 0x30 in 8 bits,
// first bit first: indexed by the 8 bits as read, whether it is text.
struct FixedTextCodes {
    std::array<bool, 256> text{};
    FixedTextCodes() {
        for (unsigned c = 0; c < 144; ++c) {
            const unsigned code = c + 0x30;
            unsigned read = 0;
            for (unsigned i = 0; i < 8; ++i)
                read |= ((code >> (7 - i)) & 1) << i;
            text[read] = isTextByte(c);
        }
    }
};
const FixedTextCodes kFixedText;

bool opensWithText(const BitSpan& in, std::uint64_t bit) {
    for (unsigned i = 0; i < kFixedOpeningLiterals; i += 4) {
        const std::uint64_t v = in.peek(bit + 8 * i);
        for (unsigned k = 0; k < 4; ++k) {
            if (!kFixedText.text[(v >> (8 * k)) & 255])
                return false;
        }
    }
    return true;
}

// Bits s..s+63 of the 192 bits w[0..2].
std::uint64_t shifted(const std::uint64_t* w, unsigned s) {
    const unsigned word = s / 64;
    const unsigned bit = s % 64;
    return bit == 0 ? w[word] : (w[word] >> bit) | (w[word + 1] << (64 - bit));
}

// Per bit of a 64-bit group: where the block type and the code counts allow
// a dynamic header, and where a fixed-code block opening with text may start.
std::uint64_t dynamicCandidates(const std::uint64_t* w) {
    const auto s = [w](unsigned n) { return shifted(w, n); };
    return ~s(1) & s(2) & ~(s(4) & s(5) & s(6) & s(7)) & ~(s(9) & s(10) & s(11) & s(12));
}

std::uint64_t fixedCandidates(const std::uint64_t* w) {
    std::uint64_t m = shifted(w, 1) & ~shifted(w, 2);
    // Each opening literal's code starts 01 or 10 (literals 16 to 143).
    for (unsigned i = 0; i < kFixedOpeningLiterals && m != 0; ++i)
        m &= shifted(w, 3 + 8 * i) ^ shifted(w, 4 + 8 * i);
    return m;
}

// The first of stored or fixed-code candidates whose header reads as valid.
std::optional<std::uint64_t> firstOther(const BitSpan& in, std::uint64_t group,
                                        std::uint64_t candidates, BlockHeader& header,
                                        BlockCodes& codes) {
    while (candidates != 0) {
        const unsigned k = unsigned(std::countr_zero(candidates));
        candidates &= candidates - 1;
        const std::uint64_t bit = group + k;
        const bool fixed = ((in.peek(bit) >> 1) & 3) == 1;
        if ((!fixed || opensWithText(in, bit + 3)) &&
            readBlockHeader(in, bit, header, codes) == Step::Ok)
            return bit;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> nextBlockHeader(const BitSpan& in, std::uint64_t from,
                                             std::uint64_t to, BlockHeader& header,
                                             BlockCodes& codes) {
    to = std::min(to, in.endBit());
    const std::uint64_t origin = in.base * 8;
    from = std::max(from, origin);
    for (std::uint64_t group = origin + ((from - origin) & ~std::uint64_t(63)); group < to;
         group += 64) {
        std::uint64_t w[3] = {in.peek(group), in.peek(group + 64), in.peek(group + 128)};
        // A stored header ends at a byte boundary followed by a length and
        // its complement; its three bits lie in the byte before.
        std::uint64_t stored = 0;
        for (unsigned byte = 1; byte <= 8; ++byte) {
            const std::uint64_t at = group / 8 + byte;
            if (at + 4 > in.base + in.size)
                break;
            if (at == in.base)
                continue;
            const std::uint8_t* p = in.data + (at - in.base);
            if ((p[0] ^ p[2]) != 0xff || (p[1] ^ p[3]) != 0xff)
                continue;
            const unsigned before = in.data[at - 1 - in.base];
            // zlib pads the rest of the byte with zeros; other writers may not.
            int header = -1;
            for (unsigned k = 0; k <= 5 && header < 0; ++k) {
                if ((before >> (k + 1)) == 0)
                    header = int(k);
            }
            for (unsigned k = 0; k <= 5 && header < 0; ++k) {
                if (((before >> (k + 1)) & 3) == 0)
                    header = int(k);
            }
            if (header >= 0)
                stored |= std::uint64_t(1) << ((byte - 1) * 8 + unsigned(header));
        }
        std::uint64_t keep = ~std::uint64_t(0);
        if (group < from)
            keep &= ~std::uint64_t(0) << (from - group);
        if (to - group < 64)
            keep &= (std::uint64_t(1) << (to - group)) - 1;
        // Each kind apart, the cheap test inline; the first valid one in the
        // group, whatever its kind, is the answer.
        std::uint64_t dynamic = dynamicCandidates(w) & keep;
        std::uint64_t others = (fixedCandidates(w) | stored) & keep;
        int firstDynamic = -1;
        while (dynamic != 0 && firstDynamic < 0) {
            const unsigned k = unsigned(std::countr_zero(dynamic));
            dynamic &= dynamic - 1;
            const std::uint64_t v = (w[0] >> k) | ((w[1] << 1) << (63 - k));
            const std::uint64_t more = (w[1] >> k) | ((w[2] << 1) << (63 - k));
            if (mayStartDynamicBlock(v, more) &&
                readBlockHeader(in, group + k, header, codes) == Step::Ok)
                firstDynamic = int(k);
        }
        if (firstDynamic >= 0)
            others &= (std::uint64_t(1) << firstDynamic) - 1;
        if (const auto other = firstOther(in, group, others, header, codes))
            return other;
        if (firstDynamic >= 0) {
            readBlockHeader(in, group + unsigned(firstDynamic), header, codes);
            return group + unsigned(firstDynamic);
        }
    }
    return std::nullopt;
}

BlockVerdict verdictOf(const StreamWalk& walk, bool inputEnds) {
    if (walk.stop == StreamWalk::Stop::Invalid)
        return BlockVerdict::False;
    // Past a block's end, the next header must read as one too; a stored or
    // dynamic header does so by chance almost never, a fixed-code one often.
    if (walk.telling > 0 || walk.headers >= 3)
        return BlockVerdict::Real;
    if (walk.stop == StreamWalk::Stop::NeedMore && !inputEnds)
        return BlockVerdict::NeedMore;
    return BlockVerdict::Unsure;
}

BlockVerdict judgeBlock(const BitSpan& in, const BlockHeader& header, bool inputEnds,
                        std::size_t maxSymbols, std::size_t keep, StreamWalk& walk) {
    walkStream(in, header.start, nullptr, nullptr, maxSymbols, keep, walk);
    return verdictOf(walk, inputEnds);
}

bool literalsLookLikeText(const StreamWalk& walk) {
    unsigned literals = 0;
    unsigned text = 0;
    for (const WalkedSymbol& s : walk.symbols) {
        if (s.symbol.kind != Symbol::Kind::Literal)
            continue;
        ++literals;
        text += isTextByte(s.symbol.literal);
    }
    return literals >= 64 && text * 10 >= literals * 9;
}

}  // namespace glimwick::recovery::flate

namespace glimwick::recovery {

std::optional<std::uint64_t> findBlockStart(std::string_view data) {
    using namespace flate;
    const BitSpan in{reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0};
    BlockHeader header;
    BlockCodes codes;
    StreamWalk walk;
    for (std::uint64_t from = 0; from < in.endBit();) {
        const auto bit = nextBlockHeader(in, from, in.endBit(), header, codes);
        if (!bit)
            return std::nullopt;
        const BlockVerdict verdict =
            judgeBlock(in, header, true, kSymbolsPerCandidate, kTextSymbols, walk);
        // Fixed-code data read from a wrong bit falls into step with the
        // real symbols after a few: a fixed-code block is only taken for one
        // where a block of another kind follows it.
        if (header.type == BlockHeader::Type::Fixed) {
            if (walk.telling > 0 && walk.stop != StreamWalk::Stop::Invalid)
                return bit;
        } else if (verdict == BlockVerdict::Real ||
                   (verdict == BlockVerdict::Unsure && literalsLookLikeText(walk))) {
            return bit;
        }
        from = *bit + 1;
    }
    return std::nullopt;
}

}  // namespace glimwick::recovery
