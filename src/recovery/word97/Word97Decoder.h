#pragma once

#include <cstdint>
#include <memory>

#include "recovery/LineSink.h"
#include "recovery/PartReport.h"
#include "recovery/RawPartDecoder.h"

namespace glimwick::recovery {

// Decodes a Word 97 document held in an OLE compound file found at offset
// (the compound file's signature is the first byte fed) into lines: the
// text of the main document, footnotes, headers and comments, field
// instructions and object marks left out. The file is held (up to a cap)
// and read at the end, because its directory and allocation table may be
// anywhere in it; a damaged one falls back on the Word stream's own header,
// then on the text-looking runs of its text region. Reports the compound
// file and the streams used, to reporter when there is one.
std::unique_ptr<RawPartDecoder> makeWord97Decoder(LineSink& sink, PartReporter* reporter,
                                                  std::uint64_t offset, int depth = 0);

}  // namespace glimwick::recovery
