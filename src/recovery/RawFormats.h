#pragma once

#include <cstdint>
#include <memory>

#include "recovery/DamagedInflater.h"
#include "recovery/LineSink.h"
#include "recovery/PartReport.h"
#include "recovery/RawPartDecoder.h"

namespace glimwick::recovery {

// Where a decoder of a format found in raw bytes is started, and where its
// text and reports go.
struct RawPartStart {
    LineSink& lines;
    PartReporter* reporter = nullptr;  // may be null
    std::uint64_t offset = 0;          // of the part's first byte in the scanned bytes
    int depth = 0;
    InflateLimits limits;  // for the streams it inflates
};

// How a PDF part begins: at its header, or at an object when the head is lost.
enum class PdfStart { Header, Object };

// The decoders of the formats that have their own modules. Each returns
// null when its module is not built in; the scanner then leaves those bytes
// to the run scan.
std::unique_ptr<RawPartDecoder> makePdfDecoder(const RawPartStart& start, PdfStart at);
std::unique_ptr<RawPartDecoder> makeRtfDecoder(const RawPartStart& start);
std::unique_ptr<RawPartDecoder> makeWord97Decoder(const RawPartStart& start);

}  // namespace glimwick::recovery
