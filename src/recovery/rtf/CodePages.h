#pragma once

#include <cstdint>

namespace glimwick::recovery {

// Single-byte Windows (and a few DOS and Mac) code pages, as RTF and Word
// documents name them. Shared by the RTF and Word 97 decoders.
class CodePage {
public:
    static constexpr std::uint16_t Windows1252 = 1252;

    // A code page this decoder has no table for decodes nothing beyond ASCII.
    explicit CodePage(std::uint16_t number = Windows1252);

    std::uint16_t number() const { return number_; }
    bool known() const { return upper_ != nullptr; }
    // The character byte stands for, or 0 when the code page leaves it
    // undefined (or is unknown here and byte is beyond ASCII).
    char32_t decode(std::uint8_t byte) const {
        if (byte < 0x80)
            return byte;
        return upper_ ? upper_[byte - 0x80] : 0;
    }

private:
    std::uint16_t number_;
    const char16_t* upper_;
};

// The code page of an RTF or Windows font character set (\fcharset), or 0
// when the character set means "the document's own" (ANSI, default, symbol).
std::uint16_t codePageOfCharset(int charset);

}  // namespace glimwick::recovery
