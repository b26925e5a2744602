// Feeds the PDF decoder random bytes in random pieces and checks that it
// takes what it says, writes bounded lines of well-formed UTF-8, and gives
// the same lines whatever the pieces. Where the PDF ends may need a few
// bytes after "%%EOF": a piece ending there has been taken before they tell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "recovery/LineBuilder.h"
#include "recovery/pdf/PdfDecoder.h"

namespace {

using namespace glimwick::recovery;

struct Lines : LineSink {
    std::vector<std::string> lines;
    void line(std::string_view utf8) override { lines.emplace_back(utf8); }
};

bool wellFormedUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t n = lead < 0x80   ? 1
                              : lead < 0xC2 ? 0
                              : lead < 0xE0 ? 2
                              : lead < 0xF0 ? 3
                              : lead < 0xF5 ? 4
                                            : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes seed the piece sizes; the rest is the file. One
    // run in sixteen also solves fonts whose maps are lost: it costs seconds.
    unsigned seed = data[0] | (data[1] << 8);
    const bool solve = seed % 16 == 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<std::size_t> cuts;
    for (std::size_t total = 0; total < input.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t cut = std::min<std::size_t>((seed >> 16) % 700, input.size() - total);
        cuts.push_back(cut);
        total += cut;
    }
    std::size_t wholeTaken = 0, piecesTaken = 0;
    const auto whole = decode(input, {}, solve, wholeTaken);
    const auto pieces = decode(input, cuts, solve, piecesTaken);
    if (whole != pieces || piecesTaken < wholeTaken || piecesTaken > wholeTaken + 32 ||
        wholeTaken > input.size())
        std::abort();
    for (const std::string& line : whole) {
        if (line.size() > 2 * LineBuilder::MaxLineBytes + 8 || !wellFormedUtf8(line))
            std::abort();
    }
    return 0;
}
