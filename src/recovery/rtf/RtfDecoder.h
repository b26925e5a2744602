#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "recovery/LineSink.h"
#include "recovery/PartReport.h"
#include "recovery/RawPartDecoder.h"

namespace glimwick::recovery {

// Where the first byte fed lies in the document.
enum class RtfStart {
    Signature,  // at its "{\rtf"
    Midway,     // somewhere inside it, its start lost (see looksLikeRtfBody)
};

// Decodes an RTF document found at offset into lines: the text without
// control words, destinations that are not text left out, damage survived.
// Ends at the group that closes the document (feed then takes fewer bytes),
// or at the end of input. Reports one part ("rtf") when it ends, to reporter
// when there is one.
std::unique_ptr<RawPartDecoder> makeRtfDecoder(LineSink& sink, PartReporter* reporter,
                                               std::uint64_t offset, int depth = 0,
                                               RtfStart start = RtfStart::Signature);

// True when window (a few hundred bytes) reads as the inside of an RTF
// document: 7-bit text dense with control words, paragraph marks among them.
// For a scanner to find a document whose "{\rtf" is lost, and decode it from
// there with RtfStart::Midway.
bool looksLikeRtfBody(std::string_view window);

}  // namespace glimwick::recovery
