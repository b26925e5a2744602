#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "recovery/RawPartDecoder.h"
#include "recovery/Recovery.h"

namespace glimwick::recovery {

class Scanner;

// Each opener looks at data, the bytes from a candidate offset on (at least
// the scanner's look-ahead unless atEnd), and returns the part that starts
// there, or null when the bytes are not what they seemed.

// A zip record: local file header (with its entry), central directory, end
// of central directory, data descriptor.
std::unique_ptr<Part> openZipRecord(Scanner& scanner, std::string_view data, std::uint64_t offset);
// Decodes, from the look-back, the entries of the directory just read whose
// local headers were not seen, then forgets the directory.
class LookBack;
void recoverFromDirectory(Scanner& scanner, const LookBack& lookBack);

std::unique_ptr<Part> openGzipMember(Scanner& scanner, std::string_view data, std::uint64_t offset);
// A bare zlib stream, taken only when it decodes cleanly for long enough.
std::unique_ptr<Part> openZlibStream(Scanner& scanner, std::string_view data, std::uint64_t offset,
                                     bool atEnd);
// UTF-16 text, little-endian unless a big-endian byte order mark precedes it.
std::unique_ptr<Part> openUtf16Text(Scanner& scanner, std::string_view data, std::uint64_t offset,
                                    bool bigEndian);
// A flat XML or XHTML document.
std::unique_ptr<Part> openXmlDocument(Scanner& scanner, std::string_view data,
                                      std::uint64_t offset);
// A part of a format with a module of its own (PDF, RTF, Word 97).
std::unique_ptr<Part> openRawPart(Scanner& scanner, std::unique_ptr<RawPartDecoder> decoder,
                                  const char* kind, std::uint64_t offset);

// The size the zip data descriptor at the start of `after` holds, where it
// counts the `length` bytes of the stream before it (its signature may be
// left out): what a damaged entry's inflater is told after the stream.
std::optional<std::uint64_t> zipDescriptorSize(std::uint64_t length, std::string_view after);

// True when data starts a raw deflate stream that decodes without error
// through its first bytes (up to probe of them), or to its end.
bool inflatesCleanly(std::string_view data, std::size_t probe);

// Little-endian fields of the headers.
inline unsigned le16(std::string_view d, std::size_t at) {
    return unsigned(static_cast<unsigned char>(d[at])) |
           unsigned(static_cast<unsigned char>(d[at + 1])) << 8;
}
inline std::uint32_t le32(std::string_view d, std::size_t at) {
    return le16(d, at) | std::uint32_t(le16(d, at + 2)) << 16;
}
inline std::uint64_t le64(std::string_view d, std::size_t at) {
    return le32(d, at) | std::uint64_t(le32(d, at + 4)) << 32;
}

}  // namespace glimwick::recovery
