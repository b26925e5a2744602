#pragma once

#include <cstdint>
#include <string_view>

namespace glimwick::recovery {

// What a control word means to text extraction. Words not listed (formatting,
// layout) mean nothing.
enum class RtfWord : std::uint8_t {
    None,
    Break,      // ends a line: \par, \line, \cell, \row, \sect, \page...
    Character,  // stands for one character (value)
    Tab,
    Unicode,          // \uN
    UnicodeSkip,      // \ucN
    AnsiCodePage,     // \ansicpgN
    DocumentCharset,  // \ansi, \mac, \pc, \pca: code page in value
    Font,             // \fN
    FontCharset,      // \fcharsetN
    FontCodePage,     // \cpgN
    DefaultFont,      // \deffN
    Plain,            // \plain: character formatting back to the default
    Hidden,           // \v
    ParagraphReset,   // \pard, \sectd: body text follows
    // Destinations: a group starting with one of these holds...
    TextDestination,   // text (headers, footnotes, field results...)
    AsideDestination,  // text that stands beside the paragraph (footnote, comment)
    FontTable,
    UnicodeAlternative,  // \upr: an ANSI text and its Unicode twin (\ud)
    TableDestination,    // tables that never hold paragraphs (fonts, styles, lists, info)
    DataDestination,     // data that never holds paragraphs (pictures, objects, themes)
    InlineDestination,   // words that are not text (list labels, field instructions)
    BlockDestination,    // paragraphs that are not the body (page styles, separators)
};

struct RtfWordMeaning {
    RtfWord word = RtfWord::None;
    std::uint32_t value = 0;
};

RtfWordMeaning meaningOf(std::string_view controlWord);

}  // namespace glimwick::recovery
