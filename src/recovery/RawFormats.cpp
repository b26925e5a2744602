#include "recovery/RawFormats.h"

// The PDF module joins the build when it lands; until then PDFs are left to
// the run scan.
#if __has_include("recovery/pdf/PdfDecoder.h")
#include "recovery/pdf/PdfDecoder.h"
#define GLIMWICK_HAVE_PDF 1
#endif
#include "recovery/rtf/RtfDecoder.h"
#include "recovery/word97/Word97Decoder.h"

namespace glimwick::recovery {

std::unique_ptr<RawPartDecoder> startPdfDecoder([[maybe_unused]] const RawPartStart& start) {
#if GLIMWICK_HAVE_PDF
    PdfLimits limits;
    limits.maxStreamOutput = start.limits.maxOutput;
    return makePdfDecoder(start.lines, start.reporter, start.offset, limits);
#else
    return nullptr;
#endif
}

bool isPdfObjectHead([[maybe_unused]] std::string_view data) {
#if GLIMWICK_HAVE_PDF
    return isPdfObjectStart(data);
#else
    return false;
#endif
}

std::unique_ptr<RawPartDecoder> startRtfDecoder(const RawPartStart& start) {
    return makeRtfDecoder(start.lines, start.reporter, start.offset, start.depth);
}

std::unique_ptr<RawPartDecoder> startWord97Decoder(const RawPartStart& start) {
    return makeWord97Decoder(start.lines, start.reporter, start.offset, start.depth);
}

}  // namespace glimwick::recovery
