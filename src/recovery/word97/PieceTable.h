#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace glimwick::recovery {

// A run of a Word document's characters and where its bytes are in the
// WordDocument stream.
struct WordPiece {
    std::uint32_t cpStart = 0;
    std::uint32_t cpEnd = 0;
    std::uint32_t offset = 0;  // of its first byte in the stream
    bool compressed = false;   // one byte a character (Windows-1252), else UTF-16LE
};

// Reads the piece table out of a CLX (formatting records, then the table).
// Nothing unless it reads whole: characters from 0 on in order, every
// piece's bytes within a stream of streamSize, characters of them (or one
// or two past, for the final paragraph mark) unless characters is 0.
std::optional<std::vector<WordPiece>> readPieceTable(std::string_view clx, std::uint64_t characters,
                                                     std::uint64_t streamSize);

// Searches data for a piece table of the form above whose last character
// position is characters (or one past, for the final paragraph mark): for
// a table stream whose place is lost. Linear in data's size.
std::optional<std::vector<WordPiece>> searchPieceTable(std::string_view data,
                                                       std::uint64_t characters,
                                                       std::uint64_t streamSize);

}  // namespace glimwick::recovery
