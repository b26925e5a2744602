/*
 * Finds the table that decodes bytes 0x80 to 0xFF of a code page, and maps a font's character set
 * number to a code page number. The tables are compile-time constants, so a CodePage can hold a
 * bare pointer into one and stay valid when copied.
 */
#include "recovery/rtf/CodePages.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace glimwick::recovery {

namespace {

struct Table {
    std::uint16_t number;
    // Index 0 is byte 0x80, so byte 0xE9 is found at index 105.
    std::array<char16_t, 128> upper;
};

constexpr Table Tables[] = {
#include "recovery/rtf/CodePageTables.inc"
};

}  // namespace

// A number without a table is kept all the same, with upper_ left null.
CodePage::CodePage(std::uint16_t number) : number_(number), upper_(nullptr) {
    const auto found = std::find_if(std::begin(Tables), std::end(Tables),
                                    [number](const Table& t) { return t.number == number; });
    if (found != std::end(Tables))
        upper_ = found->upper.data();
}

// Some results are double-byte pages, such as 932 for 128; the text extractor recognises those by
// number and does not decode them.
std::uint16_t codePageOfCharset(int charset) {
    switch (charset) {
        case 77:
            return 10000;  // Mac Roman
        case 128:
            return 932;  // Shift JIS
        case 129:
            return 949;  // Hangul
        case 130:
            return 1361;  // Johab
        case 134:
            return 936;  // GB2312
        case 136:
            return 950;  // Big5
        case 161:
            return 1253;  // Greek
        case 162:
            return 1254;  // Turkish
        case 163:
            return 1258;  // Vietnamese
        case 177:
            return 1255;  // Hebrew
        case 178:
            return 1256;  // Arabic
        case 186:
            return 1257;  // Baltic
        case 204:
            return 1251;  // Cyrillic
        case 222:
            return 874;  // Thai
        case 238:
            return 1250;  // Central European
        case 254:
            return 437;  // PC 437
        case 255:
            return 850;  // OEM
        default:
            return 0;  // ANSI, default, symbol: the document's own
    }
}

}  // namespace glimwick::recovery
