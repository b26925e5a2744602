/*
 * Reduces recovered lines to the characters of the chosen import set and hands on what is left
 * until a byte budget is spent. In line(), plain printable ASCII goes straight to pass(); other
 * lines are decoded, tested one character at a time with keeps() and rebuilt in kept_, then
 * dropped if only blanks remain. pass() does the counting and calls the receiver, and once it sets
 * capped_ every later line is ignored.
 */
#include "recovery/RecoveredSet.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "recovery/LineBuilder.h"

namespace glimwick::recovery {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Code points beyond Latin-1 that are not letters: punctuation, symbols,
// digits and spaces of the common blocks. Sorted; a locale-free
// approximation of the Unicode categories, which keeps every script's
// letters and marks.
constexpr Range kNotLetters[] = {
    {0x02C2, 0x02C5},   {0x02D2, 0x02DF},   {0x0374, 0x0375},    {0x037E, 0x037E},
    {0x0384, 0x0385},   {0x0387, 0x0387},   {0x03F6, 0x03F6},    {0x0482, 0x0482},
    {0x055A, 0x055F},   {0x0589, 0x058A},   {0x05BE, 0x05BE},    {0x05C0, 0x05C0},
    {0x05C3, 0x05C3},   {0x05C6, 0x05C6},   {0x05F3, 0x05F4},    {0x0600, 0x060F},
    {0x061B, 0x061F},   {0x0660, 0x066D},   {0x06D4, 0x06D4},    {0x06F0, 0x06F9},
    {0x0964, 0x096F},   {0x09E6, 0x09EF},   {0x0E3F, 0x0E3F},    {0x0E4F, 0x0E5B},
    {0x10FB, 0x10FB},   {0x1360, 0x1368},   {0x166D, 0x166E},    {0x2000, 0x206F},
    {0x2070, 0x209F},   {0x20A0, 0x20CF},   {0x2100, 0x2101},    {0x2103, 0x2106},
    {0x2108, 0x2109},   {0x2114, 0x2114},   {0x2116, 0x2118},    {0x211E, 0x2123},
    {0x2125, 0x2125},   {0x2127, 0x2127},   {0x2129, 0x2129},    {0x212E, 0x212E},
    {0x213A, 0x213B},   {0x2140, 0x2144},   {0x214A, 0x214D},    {0x214F, 0x2BFF},
    {0x2CF9, 0x2CFF},   {0x2E00, 0x2E7F},   {0x2FF0, 0x3004},    {0x3007, 0x3030},
    {0x3036, 0x303A},   {0x303D, 0x303F},   {0x309B, 0x309C},    {0x30A0, 0x30A0},
    {0x30FB, 0x30FB},   {0x3190, 0x319F},   {0x31C0, 0x31EF},    {0x3200, 0x33FF},
    {0x4DC0, 0x4DFF},   {0xA490, 0xA4CF},   {0xA4FE, 0xA4FF},    {0xA60D, 0xA60F},
    {0xA620, 0xA629},   {0xA700, 0xA716},   {0xA720, 0xA721},    {0xA789, 0xA78A},
    {0xA828, 0xA82B},   {0xA830, 0xA839},   {0xD800, 0xF8FF},    {0xFB29, 0xFB29},
    {0xFD3E, 0xFD3F},   {0xFDFC, 0xFDFD},   {0xFE10, 0xFE19},    {0xFE30, 0xFE6F},
    {0xFEFF, 0xFEFF},   {0xFF00, 0xFF20},   {0xFF3B, 0xFF40},    {0xFF5B, 0xFF65},
    {0xFFE0, 0xFFFF},   {0x10100, 0x1013F}, {0x1D000, 0x1D24F},  {0x1D360, 0x1D37F},
    {0x1D7CE, 0x1D7FF}, {0x1F000, 0x1FBFF}, {0xF0000, 0x10FFFF},
};

bool inNotLetters(char32_t c) {
    // Finds the first range starting after c, so only the one before it can hold c; this needs the
    // table sorted and free of overlaps. For 0x2102 that is 0x2100-0x2101, which ends too early,
    // so it counts as a letter.
    const auto* it = std::upper_bound(std::begin(kNotLetters), std::end(kNotLetters), c,
                                      [](char32_t v, const Range& r) { return v < r.first; });
    return it != std::begin(kNotLetters) && c <= std::prev(it)->last;
}

}  // namespace

bool isControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isLetter(char32_t c) {
    // Setting bit 0x20 folds capitals onto small letters without letting neighbours in: '@'
    // becomes 0x60, just below 'a', and '[' becomes 0x7B, just above 'z'.
    if (c < 0x80)
        return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (c < 0x100)
        return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    return !inNotLetters(c);
}

bool keeps(ImportSet set, char32_t c) {
    if (set == ImportSet::PrintableSet)
        return c == '\t' || !isControlCharacter(c);
    return c == ' ' || c == '.' || c == ',' || isLetter(c);
}

SetFilterSink::SetFilterSink(ImportSet set, LineReceiver receiver, std::uint64_t maxBytes)
    : set_(set), receiver_(std::move(receiver)), maxBytes_(maxBytes) {}

// Whether a line holds only printable ASCII (no tab) and does not start
// blank: it passes the printable set as it is. Eight bytes at a time.
static bool plainPrintable(std::string_view line) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    // A leading space may mean an all-blank line, which only the slow path detects.
    if (line.empty() || line[0] == ' ')
        return false;
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, line.data() + i, 8);
        // 0x1F - 0x20 wraps to 0xFF and sets the high bit; ~x leaves bytes from 0x80 up to the
        // next test. A borrow can mark a neighbour wrongly, but only when a lower byte is already
        // below 0x20, so the zero test stays exact.
        const std::uint64_t below = (x - kOnes * 0x20) & ~x & kHighs;  // a byte < 0x20
        // Adding one lifts 0x7F to 0x80; only 0xFF carries into the next byte, and it is caught by
        // its own high bit.
        const std::uint64_t above = (x | (x + kOnes)) & kHighs;        // a byte >= 0x7F
        if ((below | above) != 0)
            return false;
    }
    for (; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x20 || b >= 0x7F)
            return false;
    }
    return true;
}

void SetFilterSink::line(std::string_view utf8) {
    if (capped_)
        return;
    if (set_ == ImportSet::PrintableSet && plainPrintable(utf8)) {
        pass(utf8);
        return;
    }
    kept_.clear();
    bool blank = true;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = nextUtf8(utf8, i);
        // The letter set has no tab, so without this "a\tb" would join into "ab".
        if (set_ == ImportSet::LetterSet && c == '\t')
            c = ' ';
        if (!keeps(set_, c))
            continue;
        if (c != ' ' && c != '\t')
            blank = false;
        encodeUtf8(kept_, c);
    }
    if (!blank)
        pass(kept_);
}

void SetFilterSink::pass(std::string_view line) {
    // A line that does not fit is dropped whole, and the cap stays set so that no shorter line
    // slips in after the gap. With maxBytes_ 10, a 4-byte line brings written_ to 5 with its
    // break; 5 more bytes fit, 6 do not.
    if (written_ + line.size() > maxBytes_) {
        capped_ = true;
        return;
    }
    written_ += line.size() + 1;
    receiver_(line);
}

}  // namespace glimwick::recovery
