#pragma once

#include <optional>
#include <string>

#include "platform/core/CharacterFormat.h"

namespace glimwick {

// What the user confirmed in a font dialog. Face and colour are only there
// when the user chose them, so that a face this machine lacks keeps its name
// and the automatic colour stays automatic.
struct FontChoice {
    struct Face {
        std::string name;
        int charset = AnsiCharset;  // of the face or script chosen
    };
    // Set when the user chose another face or another script.
    std::optional<Face> face;
    int pointSize = 8;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    // Set when the user picked a colour in the dialog's colour list.
    std::optional<Rgb> colour;
};

// The seam through which commands ask for a font; tests script answers.
class FontDialogs {
public:
    virtual ~FontDialogs() = default;
    // font: what the dialog shows when it opens. Empty when the user cancels.
    virtual std::optional<FontChoice> ask(const CharacterFormat& font) = 0;
};

// Qt's font list with a list of 16 text colours beside it, OK and Cancel.
class QtFontDialogs : public FontDialogs {
public:
    std::optional<FontChoice> ask(const CharacterFormat& font) override;
};

// The format after a choice: size and style as chosen; face and character
// set, and the colour, only where the choice holds them.
CharacterFormat withChoice(CharacterFormat format, const FontChoice& choice);

// A font dialog; it keeps nothing between uses but the font it is given.
class FontDialog {
public:
    // True when the user confirmed; Font then holds the chosen font.
    bool Execute(FontDialogs& dialogs);

    CharacterFormat Font;
};

}  // namespace glimwick
