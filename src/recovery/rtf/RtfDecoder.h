#pragma once

#include <cstdint>
#include <memory>

#include "recovery/LineSink.h"
#include "recovery/PartReport.h"
#include "recovery/RawPartDecoder.h"

namespace glimwick::recovery {

// Decodes an RTF document found at offset (its "{\rtf" is the first byte fed)
// into lines: the text without control words, destinations that are not
// text left out, damage survived. Ends at the group that closes the
// document, or at the end of input. Reports one part ("rtf") when it ends,
// to reporter when there is one.
std::unique_ptr<RawPartDecoder> makeRtfDecoder(LineSink& sink, PartReporter* reporter,
                                               std::uint64_t offset, int depth = 0);

}  // namespace glimwick::recovery
