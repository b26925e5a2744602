#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glimwick::recovery::pdf {

// The encodings of simple fonts, and PDFDocEncoding of text strings.
enum class BaseEncoding { Standard, WinAnsi, MacRoman, PdfDoc };

std::optional<BaseEncoding> encodingNamed(std::string_view name);

// The character code stands for in the encoding; 0 when it stands for none.
char16_t encodedCharacter(BaseEncoding encoding, unsigned char code);

// Appends the characters a glyph name stands for: the common names of the
// Adobe Glyph List for Latin and Greek, "uniXXXX..." and "uXXXX[XX]",
// ligatures written with "_", and a suffix after "." dropped ("a.sc").
// False, appending nothing, when the name tells no character ("g37", ".notdef").
bool appendGlyphText(std::string_view name, std::u32string& out);

// The 258 glyph names of the standard Macintosh order (TrueType post tables).
std::string_view macGlyphName(unsigned index);

// The CFF standard strings that name glyphs (the expert set is left out:
// empty beyond it).
std::string_view cffStandardString(unsigned sid);

}  // namespace glimwick::recovery::pdf
