#include "recovery/RawFormats.h"

// The modules join the build as they land; until then their formats are
// left to the run scan.
#if __has_include("recovery/pdf/PdfDecoder.h")
#include "recovery/pdf/PdfDecoder.h"
#define GLIMWICK_HAVE_PDF 1
#endif
#if __has_include("recovery/rtf/RtfDecoder.h")
#include "recovery/rtf/RtfDecoder.h"
#define GLIMWICK_HAVE_RTF 1
#endif
#if __has_include("recovery/word97/Word97Decoder.h")
#include "recovery/word97/Word97Decoder.h"
#define GLIMWICK_HAVE_WORD97 1
#endif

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

std::unique_ptr<RawPartDecoder> startRtfDecoder([[maybe_unused]] const RawPartStart& start) {
#if GLIMWICK_HAVE_RTF
    return makeRtfDecoder(start.lines, start.reporter, start.offset, start.depth);
#else
    return nullptr;
#endif
}

std::unique_ptr<RawPartDecoder> startWord97Decoder([[maybe_unused]] const RawPartStart& start) {
#if GLIMWICK_HAVE_WORD97
    return makeWord97Decoder(start.lines, start.reporter, start.offset, start.depth);
#else
    return nullptr;
#endif
}

}  // namespace glimwick::recovery
