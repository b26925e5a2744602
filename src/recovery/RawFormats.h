#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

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
    // The part's own start is lost: its bytes begin somewhere inside it (an
    // RTF body, a Word 97 text stream without its compound file).
    bool headLost = false;
};

// The decoders of the formats that have their own modules (recovery/pdf,
// recovery/rtf, recovery/word97). Each returns null when its module is not
// built in; the scanner then leaves those bytes to the run scan.
std::unique_ptr<RawPartDecoder> startPdfDecoder(const RawPartStart& start);
std::unique_ptr<RawPartDecoder> startRtfDecoder(const RawPartStart& start);
std::unique_ptr<RawPartDecoder> startWord97Decoder(const RawPartStart& start);

// Whether window reads as the inside of an RTF document, and whether data
// starts a Word 97 text stream: where a document whose head is lost is taken
// up (with headLost).
bool isRtfBody(std::string_view window);
bool isWordStreamHead(std::string_view data);

// Whether data starts a PDF object ("N G obj" and a dictionary), where a
// PDF whose head is lost may be taken up.
bool isPdfObjectHead(std::string_view data);

}  // namespace glimwick::recovery
