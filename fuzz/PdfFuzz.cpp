// Feeds the PDF decoder random bytes in random pieces and checks that it
// takes what it says, writes bounded lines of well-formed UTF-8, and gives
// the same lines whatever the pieces. Where the PDF ends may need the
// bytes after "%%EOF": a piece ending there has been taken before they tell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "recovery/LineBuilder.h"
#include "recovery/pdf/PdfDecoder.h"

namespace {

using namespace glimwick::recovery;
using glimwick::fuzzing::pieceSizes;
using glimwick::fuzzing::wellFormedUtf8;

struct Lines : LineSink {
    std::vector<std::string> lines;
    void line(std::string_view utf8) override { lines.emplace_back(utf8); }
};

std::vector<std::string> decode(std::string_view input, const std::vector<std::size_t>& cuts,
                                bool solve, std::size_t& taken) {
    Lines lines;
    PdfLimits limits;
    limits.maxStreamOutput = 1 << 20;
    limits.maxHeldText = 1 << 18;
    limits.solveLostFonts = solve;
    auto decoder = makePdfDecoder(lines, nullptr, 0, limits);
    taken = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i <= cuts.size() && at <= input.size(); ++i) {
        const std::string_view piece = input.substr(at, i < cuts.size() ? cuts[i] : input.size());
        const std::size_t n = decoder->feed(piece);
        if (n > piece.size())
            std::abort();
        taken += n;
        at += piece.size();
        if (n < piece.size())
            break;
    }
    decoder->finish();
    return lines.lines;
}

// Fed in pieces, the decoder has taken the bytes after "%%EOF" that it read
// to decide whether an update follows: whitespace, and the first bytes of
// what could have been one (a keyword, "N G obj").
bool onlyWhatDecidesTheEnd(std::string_view extra) {
    std::size_t notWhite = 0;
    for (const char c : extra) {
        if (std::string_view("\0\t\n\f\r ", 6).find(c) == std::string_view::npos)
            ++notWhite;
    }
    return notWhite <= 32;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes seed the piece sizes; the rest is the file. One
    // run in sixteen also solves fonts whose maps are lost: it costs seconds.
    const unsigned seed = data[0] | (data[1] << 8);
    const bool solve = seed % 16 == 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto cuts = pieceSizes(seed, input.size(), 700);
    std::size_t wholeTaken = 0, piecesTaken = 0;
    const auto whole = decode(input, {}, solve, wholeTaken);
    const auto pieces = decode(input, cuts, solve, piecesTaken);
    if (whole != pieces || piecesTaken < wholeTaken || wholeTaken > input.size() ||
        !onlyWhatDecidesTheEnd(input.substr(wholeTaken, piecesTaken - wholeTaken)))
        std::abort();
    for (const std::string& line : whole) {
        if (line.size() > 2 * LineBuilder::MaxLineBytes + 8 ||
            !wellFormedUtf8(line, [](char32_t) { return true; }))
            std::abort();
    }
    return 0;
}
