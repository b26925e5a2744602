#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "recovery/LineSink.h"
#include "recovery/PartReport.h"
#include "recovery/RawPartDecoder.h"

namespace glimwick::recovery {

// Where the first byte fed lies in the document.
enum class Word97Start {
    CompoundFile,  // at the compound file's signature (D0 CF 11 E0 A1 B1 1A E1)
    WordStream,    // at the WordDocument stream's header (see looksLikeWordStream),
                   // the compound file's start lost
};

// Decodes a Word 97-2003 document held in an OLE compound file into lines:
// the text of the main document, footnotes, headers, comments, endnotes and
// text boxes; field instructions and object marks left out. The file is held
// (up to MaxWord97Bytes) and read at its end, because its directory and
// allocation table may be anywhere in it; feed takes fewer bytes once the
// file's extent, as its allocation table tells it, is reached. A damaged
// file falls back on the directory entries and the Word stream's header
// found by their form, on a piece table found by its form, then on the text
// region the header names. Reports the compound file and the streams used,
// to reporter when there is one.
std::unique_ptr<RawPartDecoder> makeWord97Decoder(LineSink& sink, PartReporter* reporter,
                                                  std::uint64_t offset, int depth = 0,
                                                  Word97Start start = Word97Start::CompoundFile);

// The most a Word 97 decoder holds; past it, it decodes what it holds and
// takes no more (the rest is for other scanners).
inline constexpr std::uint64_t MaxWord97Bytes = std::uint64_t(64) << 20;

// True when start (at least 500 bytes) begins with the header of a Word
// 97-2003 WordDocument stream: its signature 0xA5EC, a version of those
// years and the counts of its fixed parts. Such a stream starts on a
// 512-byte boundary of the compound file.
bool looksLikeWordStream(std::string_view start);

}  // namespace glimwick::recovery
