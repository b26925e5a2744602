#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace glimwick::recovery::pdf {

// What an embedded font program tells about its glyphs, as far as it names
// them: the glyph names of a TrueType post table or a CFF charset, the
// characters of a TrueType Unicode cmap, and the font's own code-to-glyph
// encoding (a symbolic TrueType cmap, a CFF or Type 1 encoding).
struct FontProgramInfo {
    std::unordered_map<std::uint32_t, std::string> glyphNames;    // glyph id -> name
    std::unordered_map<std::uint32_t, char32_t> glyphText;        // glyph id -> character
    std::unordered_map<std::uint32_t, std::uint32_t> codeGlyphs;  // code -> glyph id
    std::unordered_map<std::uint32_t, std::string> codeNames;     // code -> glyph name
    bool standardEncoding = false;  // a Type 1 or CFF font on StandardEncoding

    bool empty() const {
        return glyphNames.empty() && glyphText.empty() && codeGlyphs.empty() && codeNames.empty() &&
               !standardEncoding;
    }
    // The text of a simple font's code, by the program's own encoding.
    bool codeText(std::uint32_t code, std::u32string& out) const;
    // The text of a glyph id (CID fonts mapped to glyphs by identity).
    bool glyphTextOf(std::uint32_t glyph, std::u32string& out) const;
};

// Reads TrueType/OpenType, bare CFF and Type 1 programs; anything cut or
// damaged gives what can be read of it.
FontProgramInfo readFontProgram(std::string_view data);

// Whether data starts like a font program (for streams whose dictionary is lost).
bool looksLikeFontProgram(std::string_view data);

}  // namespace glimwick::recovery::pdf
