// Decodes RTF whole and in pieces, from its start and from midway, and checks
// that the pieces change nothing and that every line is bounded.
#include <cstdlib>
#include <string>
#include <vector>

#include "RecoveryFuzzInput.h"
#include "recovery/LineBuilder.h"
#include "recovery/rtf/RtfDecoder.h"

namespace {

using namespace glimwick::recovery;

constexpr std::string_view Sample =
    R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\froman Times;}{\f1\fcharset204 Arial Cyr;}})"
    R"({\colortbl;\red0\green0\blue0;}{\stylesheet{\s0 Normal;}}{\info{\title T}})"
    R"(\pard\plain Caf\'e9 \u8364? {\f1 \'cf\'f0}\par{\field{\*\fldinst PAGE}{\fldrslt 1}})"
    R"({\*\shppict{\pict\pngblip 89504e47}}{\listtext \'b7\tab}Item\par{\footnote Note\par})"
    R"({\header Head\par}{\upr{x}{\*\ud{y}}}A\tab B\cell C\row\uc2\u-10179??\u-8536??\par})";

fuzzing::Decoded decode(std::string_view bytes, const std::vector<std::size_t>& pieces,
                        RtfStart start) {
    return fuzzing::decodeInPieces(
        bytes, pieces, [&](LineSink& sink) { return makeRtfDecoder(sink, nullptr, 0, 0, start); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzzing::makeFuzzInput(data, size, Sample);
    for (const RtfStart start : {RtfStart::Signature, RtfStart::Midway}) {
        const fuzzing::Decoded whole = decode(input.bytes, {}, start);
        const fuzzing::Decoded pieces = decode(input.bytes, input.pieces, start);
        if (pieces.lines != whole.lines)
            std::abort();
        // In pieces, the few bytes read for the verdict on the closing brace
        // may be taken before it.
        if (pieces.taken < whole.taken || pieces.taken > whole.taken + 64)
            std::abort();
        for (const auto& line : whole.lines) {
            if (line.size() > 2 * LineBuilder::MaxLineBytes + 4)
                std::abort();
        }
    }
    return 0;
}
