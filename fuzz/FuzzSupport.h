#pragma once

// Shared by the fuzz targets: the pieces an input is fed in, and the check
// that what comes out is text.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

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
