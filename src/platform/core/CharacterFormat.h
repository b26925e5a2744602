#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace glimwick {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Windows character-set numbers, as RTF's \fcharset names them.
inline constexpr int AnsiCharset = 0;
inline constexpr int DefaultCharset = 1;

// The document's one character format: every character of the text box wears
// it, and saving and printing carry it.
struct CharacterFormat {
    std::string face = "MS Sans Serif";
    int pointSize = 8;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = DefaultCharset;
    // Empty: the automatic colour, the system's window-text colour, which
    // follows the desktop; a colour picked by the user is a fixed value.
    std::optional<Rgb> colour;

    friend bool operator==(const CharacterFormat&, const CharacterFormat&) = default;
};

}  // namespace glimwick
