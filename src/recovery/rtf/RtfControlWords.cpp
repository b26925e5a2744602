/*
 * Looks up what an RTF control word means to text extraction, by binary search in a constant table
 * ordered by name. The table is checked at compile time, so a lookup needs no set-up and changes
 * no state. The answer pairs a kind with a value, and RtfTextExtractor acts on both. The extractor
 * also compares kinds by their order in RtfWord: TextDestination and what follows it open
 * destinations, and TableDestination and what follows it can replace the kind of a group already
 * being skipped. A new kind therefore has to be placed in the enum with those comparisons in mind.
 */
#include "recovery/rtf/RtfControlWords.h"

#include <algorithm>
#include <iterator>

namespace glimwick::recovery {

namespace {

// One row of the table. To add a word, put its row where its name sorts and pick the kind whose
// handling in the extractor fits. The choice between the destination kinds matters for damaged
// files too, as it decides which paragraph marks may end the skipping when a closing brace is
// lost.
struct Entry {
    // Without the backslash and without the numeric parameter: \fs24 would be looked up as "fs".
    // Upper and lower case differ, as in "mmathPr".
    std::string_view name;
    RtfWord word;
    // The code point for a Character (0x2022 for \bullet) and the code page for a DocumentCharset
    // (10000 for \mac). Other kinds have 0 here and take their number, if they need one, from the
    // parameter in the document.
    std::uint32_t value;
};

using W = RtfWord;

// Sorted by name.
constexpr Entry Words[] = {
    {"aftncn", W::BlockDestination, 0},
    {"aftnsep", W::BlockDestination, 0},
    {"aftnsepc", W::BlockDestination, 0},
    {"annotation", W::AsideDestination, 0},
    {"ansi", W::DocumentCharset, 1252},
    {"ansicpg", W::AnsiCodePage, 0},
    {"atnauthor", W::InlineDestination, 0},
    {"atndate", W::InlineDestination, 0},
    {"atnicn", W::InlineDestination, 0},
    {"atnid", W::InlineDestination, 0},
    {"atnparent", W::InlineDestination, 0},
    {"atnref", W::InlineDestination, 0},
    {"atntime", W::InlineDestination, 0},
    {"atrfend", W::InlineDestination, 0},
    {"atrfstart", W::InlineDestination, 0},
    {"author", W::InlineDestination, 0},
    {"bkmkend", W::InlineDestination, 0},
    {"bkmkstart", W::InlineDestination, 0},
    {"blipuid", W::DataDestination, 0},
    {"bullet", W::Character, 0x2022},
    {"category", W::InlineDestination, 0},
    {"cell", W::Break, 0},
    {"colorschememapping", W::DataDestination, 0},
    {"colortbl", W::TableDestination, 0},
    {"column", W::Break, 0},
    {"comment", W::InlineDestination, 0},
    {"company", W::InlineDestination, 0},
    {"cpg", W::FontCodePage, 0},
    {"datafield", W::DataDestination, 0},
    {"datastore", W::DataDestination, 0},
    {"defchp", W::TableDestination, 0},
    {"deff", W::DefaultFont, 0},
    {"defpap", W::TableDestination, 0},
    {"doccomm", W::InlineDestination, 0},
    {"docvar", W::InlineDestination, 0},
    {"emdash", W::Character, 0x2014},
    {"emspace", W::Character, 0x2003},
    {"endash", W::Character, 0x2013},
    {"enspace", W::Character, 0x2002},
    {"f", W::Font, 0},
    {"falt", W::InlineDestination, 0},
    {"fcharset", W::FontCharset, 0},
    {"ffdeftext", W::InlineDestination, 0},
    {"ffentrymcr", W::InlineDestination, 0},
    {"ffexitmcr", W::InlineDestination, 0},
    {"ffformat", W::InlineDestination, 0},
    {"ffhelptext", W::InlineDestination, 0},
    {"ffl", W::InlineDestination, 0},
    {"ffname", W::InlineDestination, 0},
    {"ffstattext", W::InlineDestination, 0},
    {"field", W::TextDestination, 0},
    {"filetbl", W::TableDestination, 0},
    {"fldinst", W::InlineDestination, 0},
    {"fldrslt", W::TextDestination, 0},
    {"fonttbl", W::FontTable, 0},
    {"footer", W::TextDestination, 0},
    {"footerf", W::TextDestination, 0},
    {"footerl", W::TextDestination, 0},
    {"footerr", W::TextDestination, 0},
    {"footnote", W::AsideDestination, 0},
    {"formfield", W::InlineDestination, 0},
    {"ftncn", W::BlockDestination, 0},
    {"ftnsep", W::BlockDestination, 0},
    {"ftnsepc", W::BlockDestination, 0},
    {"generator", W::TableDestination, 0},
    {"header", W::TextDestination, 0},
    {"headerf", W::TextDestination, 0},
    {"headerl", W::TextDestination, 0},
    {"headerr", W::TextDestination, 0},
    {"hlinkbase", W::InlineDestination, 0},
    {"info", W::TableDestination, 0},
    {"keywords", W::InlineDestination, 0},
    {"latentstyles", W::TableDestination, 0},
    {"ldblquote", W::Character, 0x201C},
    {"line", W::Break, 0},
    {"listoverridetable", W::TableDestination, 0},
    {"listpicture", W::DataDestination, 0},
    {"listtable", W::TableDestination, 0},
    {"listtext", W::InlineDestination, 0},
    {"lquote", W::Character, 0x2018},
    {"mac", W::DocumentCharset, 10000},
    {"manager", W::InlineDestination, 0},
    {"mmathPr", W::TableDestination, 0},
    {"nestcell", W::Break, 0},
    {"nestrow", W::Break, 0},
    {"nesttableprops", W::TableDestination, 0},
    {"nextfile", W::InlineDestination, 0},
    {"nonesttables", W::BlockDestination, 0},
    {"nonshppict", W::DataDestination, 0},
    {"objclass", W::InlineDestination, 0},
    {"objdata", W::DataDestination, 0},
    {"object", W::TextDestination, 0},
    {"objname", W::InlineDestination, 0},
    {"operator", W::InlineDestination, 0},
    {"page", W::Break, 0},
    {"panose", W::DataDestination, 0},
    {"par", W::Break, 0},
    {"pard", W::ParagraphReset, 0},
    {"pc", W::DocumentCharset, 437},
    {"pca", W::DocumentCharset, 850},
    {"pgdsctbl", W::BlockDestination, 0},
    {"pgptbl", W::TableDestination, 0},
    {"picprop", W::DataDestination, 0},
    {"pict", W::DataDestination, 0},
    {"plain", W::Plain, 0},
    {"pn", W::InlineDestination, 0},
    {"pnseclvl", W::InlineDestination, 0},
    {"pntext", W::InlineDestination, 0},
    {"pntxta", W::InlineDestination, 0},
    {"pntxtb", W::InlineDestination, 0},
    {"private", W::InlineDestination, 0},
    {"protusertbl", W::TableDestination, 0},
    {"qmspace", W::Character, 0x2005},
    {"rdblquote", W::Character, 0x201D},
    {"result", W::TextDestination, 0},
    {"revtbl", W::TableDestination, 0},
    {"row", W::Break, 0},
    {"rquote", W::Character, 0x2019},
    {"rsidtbl", W::TableDestination, 0},
    {"sect", W::Break, 0},
    {"sectd", W::ParagraphReset, 0},
    {"shp", W::TextDestination, 0},
    {"shpinst", W::TextDestination, 0},
    {"shppict", W::DataDestination, 0},
    {"shprslt", W::BlockDestination, 0},
    {"shptxt", W::TextDestination, 0},
    {"sn", W::InlineDestination, 0},
    {"sp", W::InlineDestination, 0},
    {"stylesheet", W::TableDestination, 0},
    {"subject", W::InlineDestination, 0},
    {"sv", W::InlineDestination, 0},
    {"tab", W::Tab, 0},
    {"tc", W::InlineDestination, 0},
    {"tcn", W::InlineDestination, 0},
    {"template", W::InlineDestination, 0},
    {"themedata", W::DataDestination, 0},
    {"title", W::InlineDestination, 0},
    {"txe", W::InlineDestination, 0},
    {"u", W::Unicode, 0},
    {"uc", W::UnicodeSkip, 0},
    {"ud", W::TextDestination, 0},
    {"upr", W::UnicodeAlternative, 0},
    {"userprops", W::InlineDestination, 0},
    {"v", W::Hidden, 0},
    {"wgrffmtfilter", W::TableDestination, 0},
    {"xe", W::InlineDestination, 0},
    {"xmlnstbl", W::TableDestination, 0},
    {"zwj", W::Character, 0x200D},
    {"zwnj", W::Character, 0x200C},
};

// Compares neighbours only, which is enough because the order is transitive. It is constexpr so
// that the assertion below can run it while compiling.
constexpr bool sorted() {
    for (std::size_t i = 1; i < std::size(Words); ++i) {
        // Strictly less, so a name listed twice fails as well as one out of place. A name that is
        // the beginning of another comes first: "par" before "pard", "pc" before "pca".
        if (!(Words[i - 1].name < Words[i].name))
            return false;
    }
    return true;
}
// A misplaced row would otherwise make the binary search miss words that are in the table, and
// their text would be handled wrongly without an error.
static_assert(sorted(), "the control word table must stay sorted by name");

}  // namespace

// Takes about eight comparisons for the 149 rows. A word that is not listed, the empty one
// included, gives None with value 0; the extractor ignores such a word unless \* stood before it,
// which makes it skip the group.
RtfWordMeaning meaningOf(std::string_view controlWord) {
    const auto found = std::lower_bound(
        std::begin(Words), std::end(Words), controlWord,
        [](const Entry& entry, std::string_view name) { return entry.name < name; });
    // lower_bound gives the first name not less than the word, which need not be equal to it:
    // "parx" lands on "pc". The end has to be tested first, since a word after "zwnj" has no row
    // to compare with.
    if (found == std::end(Words) || found->name != controlWord)
        return {};
    return {found->word, found->value};
}

}  // namespace glimwick::recovery
