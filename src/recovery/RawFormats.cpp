/*
 * Joins the common start record to the PDF, RTF and Word 97 modules: three probes tell whether a
 * document can be taken up at given bytes, and three starters build the decoder that is then fed
 * through RawPartDecoder.
 */
#include "recovery/RawFormats.h"

#include "recovery/pdf/PdfDecoder.h"
#include "recovery/rtf/RtfDecoder.h"
#include "recovery/word97/Word97Decoder.h"

namespace glimwick::recovery {

std::unique_ptr<RawPartDecoder> startPdfDecoder(const RawPartStart& start) {
    PdfLimits limits;
    // Only the output cap carries over; the other PDF limits keep their defaults, and headLost
    // makes no difference here.
    limits.maxStreamOutput = start.limits.maxOutput;
    return makePdfDecoder(start.lines, start.reporter, start.offset, limits);
}

bool isPdfObjectHead(std::string_view data) {
    return isPdfObjectStart(data);
}

std::unique_ptr<RawPartDecoder> startRtfDecoder(const RawPartStart& start) {
    return makeRtfDecoder(start.lines, start.reporter, start.offset, start.depth,
                          start.headLost ? RtfStart::Midway : RtfStart::Signature);
}

std::unique_ptr<RawPartDecoder> startWord97Decoder(const RawPartStart& start) {
    return makeWord97Decoder(start.lines, start.reporter, start.offset, start.depth,
                             start.headLost ? Word97Start::WordStream : Word97Start::CompoundFile);
}

bool isRtfBody(std::string_view window) {
    return looksLikeRtfBody(window);
}

bool isWordStreamHead(std::string_view data) {
    return looksLikeWordStream(data);
}

}  // namespace glimwick::recovery
