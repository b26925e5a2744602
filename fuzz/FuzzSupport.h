#pragma once

// Shared by the fuzz targets: the pieces an input is fed in, and the check
// that what comes out is text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "salvage/ImportSet.h"

namespace glimwick::fuzzing {

// Piece sizes that add up to size, each below limit (empty ones included),
// drawn from seed so that a run repeats.
inline std::vector<std::size_t> pieceSizes(unsigned seed, std::size_t size, unsigned limit) {
    std::vector<std::size_t> pieces;
    for (std::size_t total = 0; total < size;) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>((seed >> 16) % limit, size - total);
        pieces.push_back(piece);
        total += piece;
    }
    return pieces;
}

// Feeds input to a filter that takes every byte (the salvage filter, the
// recovery engine) in the pieces, then the rest, and finishes it.
template <typename Filter>
void feedInPieces(Filter& filter, std::string_view input, const std::vector<std::size_t>& pieces) {
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
        filter.Feed(input.substr(at, piece));
        at += piece;
    }
    filter.Feed(input.substr(at));
    filter.Finish();
}

// The lines a filter of the set gives for input fed in pieces;
// makeFilter(set, onLine) makes the filter.
template <typename MakeFilter>
std::vector<std::string> linesOf(const MakeFilter& makeFilter, ImportSet set,
                                 std::string_view input, const std::vector<std::size_t>& pieces) {
    std::vector<std::string> lines;
    auto filter = makeFilter(set, [&lines](std::string_view line) { lines.emplace_back(line); });
    feedInPieces(filter, input, pieces);
    return lines;
}

// For a filter of each set: aborts unless the file fed in pieces gives the
// lines it gives fed whole, each one lineOk(set, line). The first two bytes
// of data seed the piece sizes (each below limit); the rest is the file.
template <typename MakeFilter, typename LineOk>
void checkPiecesChangeNothing(const std::uint8_t* data, std::size_t size, unsigned limit,
                              const MakeFilter& makeFilter, const LineOk& lineOk) {
    if (size < 2)
        return;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto pieces = pieceSizes(data[0] | (data[1] << 8), input.size(), limit);
    for (const ImportSet set : {ImportSet::PrintableSet, ImportSet::LetterSet}) {
        const auto whole = linesOf(makeFilter, set, input, {});
        if (linesOf(makeFilter, set, input, pieces) != whole)
            std::abort();
        for (const auto& line : whole) {
            if (!lineOk(set, line))
                std::abort();
        }
    }
}

// Whether s is well-formed UTF-8 whose every character keep(c) accepts.
template <typename Keep>
bool wellFormedUtf8(std::string_view s, Keep keep) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        if (length == 0 || i + length > s.size())
            return false;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (b & 0x3F);
        }
        if (!keep(c))
            return false;
        i += length;
    }
    return true;
}

}  // namespace glimwick::fuzzing
