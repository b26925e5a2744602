#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace glimwick::recovery {

// What text extraction needs from the header (FIB) at the start of a Word 97
// to 2003 WordDocument stream.
struct WordFib {
    // Character counts of the stories, in the order their text follows the
    // main document's: main text, footnotes, headers, macros, comments,
    // endnotes, text boxes, header text boxes.
    static constexpr std::size_t StoryCount = 8;

    std::uint16_t nFib = 0;
    bool older = false;     // Word 6 or 95: one 8-bit run of text, no piece table read
    bool tableOne = false;  // the table stream is "1Table", else "0Table"
    bool encrypted = false;
    std::uint32_t fcMin = 0;  // where the text starts and ends, as older writers kept it
    std::uint32_t fcMac = 0;
    std::uint32_t cbMac = 0;  // bytes of the stream in use
    std::array<std::uint32_t, StoryCount> ccp{};
    std::uint32_t fcClx = 0;  // the piece table, in the table stream
    std::uint32_t lcbClx = 0;

    std::uint64_t characters() const;  // of all stories together
};

// Reads the FIB at the start of stream (of Word 97 to 2003, or the few
// fields of Word 6 and 95 that give their text); nothing when it does not
// read as one.
std::optional<WordFib> readWordFib(std::string_view stream);

}  // namespace glimwick::recovery
