#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "recovery/LineSink.h"
#include "recovery/PartReport.h"
#include "recovery/RawPartDecoder.h"

namespace glimwick::recovery {

struct PdfLimits {
    // Decoded output of one stream: a bomb stops here.
    std::uint64_t maxStreamOutput = std::uint64_t(256) << 20;
    // Shown text held until the fonts are known; past it, pages are emitted
    // with the fonts known so far.
    std::uint64_t maxHeldText = std::uint64_t(64) << 20;
    // Objects whose dictionaries are remembered for resolving fonts.
    std::size_t maxObjects = 1 << 20;
    // Fonts whose maps are lost are solved from the statistics of their
    // text (the costly part of decoding; a fuzzer may leave it out).
    bool solveLostFonts = true;
};

// Decodes a PDF from where it was found: the "%PDF-" header, or, when the
// head is lost, the first object header ("N G obj"). Takes the bytes up to
// the last "%%EOF" that nothing of the PDF follows; emits the text of the
// content streams at finish(), when the fonts are known. Reports, at
// finish(), the PDF (depth 0, offset as given) and then each of its streams
// (depth 1); a caller that found the PDF inside a container adds its depth.
std::unique_ptr<RawPartDecoder> makePdfDecoder(LineSink& lines, PartReporter* parts,
                                               std::uint64_t offset, const PdfLimits& limits = {});

// Whether data starts with a PDF header ("%PDF-" and a digit).
bool isPdfHeader(std::string_view data);

// Whether data starts with an object that opens a dictionary: "N G obj"
// followed by "<<" (whitespace and comments allowed between). A cheap test
// to start a PDF whose head is lost.
bool isPdfObjectStart(std::string_view data);

// Where the first such object starts in data, if anywhere. Linear in data's size.
std::optional<std::size_t> findPdfObjectStart(std::string_view data);

}  // namespace glimwick::recovery
