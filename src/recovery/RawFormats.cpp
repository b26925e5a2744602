#include "recovery/RawFormats.h"

namespace glimwick::recovery {

// The PDF, RTF and Word 97 modules are not built in yet.

std::unique_ptr<RawPartDecoder> makePdfDecoder(const RawPartStart&, PdfStart) {
    return nullptr;
}

std::unique_ptr<RawPartDecoder> makeRtfDecoder(const RawPartStart&) {
    return nullptr;
}

std::unique_ptr<RawPartDecoder> makeWord97Decoder(const RawPartStart&) {
    return nullptr;
}

}  // namespace glimwick::recovery
