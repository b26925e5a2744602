#include "recovery/word97/WordFib.h"

#include "recovery/word97/Word97Decoder.h"

namespace glimwick::recovery {

namespace {

std::uint16_t u16(std::string_view data, std::size_t at) {
    return std::uint16_t(std::uint8_t(data[at]) | (std::uint8_t(data[at + 1]) << 8));
}

std::uint32_t u32(std::string_view data, std::size_t at) {
    return std::uint32_t(u16(data, at)) | (std::uint32_t(u16(data, at + 2)) << 16);
}

// The FIB's parts: FibBase (32 bytes), csw and the 16-bit values, cslw and
// the 32-bit values, cbRgFcLcb and the offset/size pairs.
constexpr std::size_t CswAt = 32;
constexpr std::uint16_t Csw = 14;
constexpr std::uint16_t Cslw = 22;
constexpr std::size_t CslwAt = CswAt + 2 + 2 * Csw;
constexpr std::size_t RgLwAt = CslwAt + 2;
constexpr std::size_t CbRgFcLcbAt = RgLwAt + 4 * Cslw;
constexpr std::size_t RgFcLcbAt = CbRgFcLcbAt + 2;
constexpr std::size_t ClxPair = 33;  // fcClx/lcbClx among the pairs
constexpr std::size_t MinimumSize = RgFcLcbAt + 8 * (ClxPair + 1);

}  // namespace

std::uint64_t WordFib::characters() const {
    std::uint64_t total = 0;
    for (const std::uint32_t count : ccp)
        total += count;
    return total;
}

bool looksLikeWordStream(std::string_view start) {
    if (start.size() < MinimumSize || u16(start, 0) != 0xA5EC)
        return false;
    const std::uint16_t nFib = u16(start, 2);
    return nFib >= 0x00C0 && nFib <= 0x0120 && u16(start, CswAt) == Csw &&
           u16(start, CslwAt) == Cslw && u16(start, CbRgFcLcbAt) > ClxPair;
}

// Word 6 and 95 kept their text as one 8-bit run from fcMin to fcMac, and
// their tables in the Word stream itself: only that run is read.
std::optional<WordFib> readOlderWordFib(std::string_view stream) {
    if (stream.size() < 0x20 || u16(stream, 0) != 0xA5EC)
        return std::nullopt;
    const std::uint16_t nFib = u16(stream, 2);
    if (nFib < 0x0065 || nFib > 0x0069)
        return std::nullopt;
    WordFib fib;
    fib.nFib = nFib;
    fib.older = true;
    fib.encrypted = (u16(stream, 0x0A) & 0x0100) != 0;
    fib.fcMin = u32(stream, 0x18);
    fib.fcMac = u32(stream, 0x1C);
    if (fib.fcMin >= fib.fcMac)
        return std::nullopt;
    fib.ccp[0] = fib.fcMac - fib.fcMin;
    return fib;
}

std::optional<WordFib> readWordFib(std::string_view stream) {
    if (!looksLikeWordStream(stream))
        return readOlderWordFib(stream);
    WordFib fib;
    fib.nFib = u16(stream, 2);
    const std::uint16_t flags = u16(stream, 0x0A);
    fib.encrypted = (flags & 0x0100) != 0;
    fib.tableOne = (flags & 0x0200) != 0;
    fib.fcMin = u32(stream, 0x18);
    fib.fcMac = u32(stream, 0x1C);
    fib.cbMac = u32(stream, RgLwAt);
    // ccpText, ccpFtn, ccpHdd, the macro count, ccpAtn, ccpEdn, ccpTxbx,
    // ccpHdrTxbx follow cbMac and two product numbers.
    for (std::size_t i = 0; i < WordFib::StoryCount; ++i)
        fib.ccp[i] = u32(stream, RgLwAt + 12 + 4 * i);
    fib.fcClx = u32(stream, RgFcLcbAt + 8 * ClxPair);
    fib.lcbClx = u32(stream, RgFcLcbAt + 8 * ClxPair + 4);
    return fib;
}

}  // namespace glimwick::recovery
