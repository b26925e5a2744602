#pragma once

// Feeds a raw-format decoder (RTF, Word 97) as the engine does, for the
// decoders' tests.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/LineSink.h"
#include "recovery/PartReport.h"
#include "recovery/RawPartDecoder.h"

namespace glimwick::recovery::test {

struct Collector : LineSink, PartReporter {
    std::vector<std::string> lines;
    std::vector<PartReport> reports;
    void line(std::string_view utf8) override { lines.emplace_back(utf8); }
    void part(const PartReport& report) override { reports.push_back(report); }
};

struct Decoded {
    std::vector<std::string> lines;
    std::size_t taken = 0;
    std::vector<PartReport> reports;
};

// Feeds input in pieces of piece bytes (all at once when 0) to the decoder
// makeDecoder starts on a collector; a piece taken short ends the feeding.
template <typename MakeDecoder>
Decoded decodeInPieces(std::string_view input, std::size_t piece, MakeDecoder makeDecoder) {
    Collector out;
    auto decoder = makeDecoder(out);
    Decoded result;
    if (piece == 0)
        piece = input.size() + 1;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const std::string_view part = input.substr(at, piece);
        const std::size_t taken = decoder->feed(part);
        result.taken += taken;
        if (taken < part.size())
            break;
    }
    decoder->finish();
    result.lines = out.lines;
    result.reports = out.reports;
    return result;
}

}  // namespace glimwick::recovery::test
