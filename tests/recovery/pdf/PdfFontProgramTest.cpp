// Fonts without a ToUnicode map whose embedded programs name their glyphs,
// and the filters streams are written with.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PdfTestSupport.h"
#include "recovery/pdf/StreamFilters.h"

namespace {

using namespace glimwick::recovery::testing;
using glimwick::recovery::pdf::Filter;
using glimwick::recovery::pdf::FilterChain;
using glimwick::recovery::pdf::StreamSink;

// Sfnt and CFF both store numbers with the high byte first, so both builders below use this. Bits
// above the sixteenth fall away in the casts: 0x12345 is written as 23 45.
void u16(std::string& out, unsigned v) {
    out.push_back(char(v >> 8));
    out.push_back(char(v & 0xFF));
}

void u32(std::string& out, unsigned long v) {
    u16(out, unsigned(v >> 16));
    u16(out, unsigned(v & 0xFFFF));
}

// An sfnt holding the tables given (tag -> bytes).
std::string sfnt(const std::map<std::string, std::string>& tables) {
    std::string out;
    u32(out, 0x00010000);
    // The directory needs its table count before the records. The three search fields that follow
    // stay zero, so a reader has to walk the directory rather than search by them.
    u16(out, unsigned(tables.size()));
    u16(out, 0);
    u16(out, 0);
    u16(out, 0);
    // Table data starts behind the 12-byte header and one 16-byte record a table, so at 44 for two
    // tables. Offsets count from the start of the file.
    std::size_t offset = 12 + 16 * tables.size();
    std::string data;
    for (const auto& [tag, bytes] : tables) {
        // A record is tag, checksum, offset and length, four bytes each. The tag must be exactly
        // four characters, or each later offset points to the wrong place. The map's order gives
        // the ascending tags that a directory needs.
        out += tag;
        u32(out, 0);
        // This has to run before the table's bytes are appended, because the present size of data
        // is where this table will start.
        u32(out, offset + data.size());
        u32(out, bytes.size());
        data += bytes;
    }
    return out + data;
}

// A cmap with a Macintosh (1,0) table from codes and a Windows Unicode
// (3,1) table from characters, both to glyph ids.
std::string cmap(const std::map<unsigned, unsigned>& codes,
                 const std::map<unsigned, unsigned>& unicode) {
    std::string format0;
    u16(format0, 0);
    // The length covers the six header bytes and 256 one-byte glyph ids. A code that is not in the
    // map gets glyph 0, the missing glyph, and glyph ids here must stay below 256.
    u16(format0, 262);
    u16(format0, 0);
    for (unsigned c = 0; c < 256; ++c)
        format0.push_back(char(codes.count(c) ? codes.at(c) : 0));
    // Format 4: one segment a character, then the final 0xFFFF segment.
    const unsigned segments = unsigned(unicode.size()) + 1;
    std::string format4;
    u16(format4, 4);
    // Sixteen bytes are the seven header fields and the pad word; each segment adds one word to
    // each of four arrays. Two characters make three segments, hence 40 bytes.
    u16(format4, 16 + 8 * segments);
    u16(format4, 0);
    u16(format4, segments * 2);
    u16(format4, 0);
    u16(format4, 0);
    u16(format4, 0);
    // End codes must ascend, which the map's order ensures. The start codes below repeat the same
    // values, since each segment covers a single character.
    for (const auto& [c, glyph] : unicode)
        u16(format4, c);
    u16(format4, 0xFFFF);
    // Format 4 wants this pad word between the end codes and the start codes; without it the later
    // arrays are read one word off.
    u16(format4, 0);
    for (const auto& [c, glyph] : unicode)
        u16(format4, c);
    u16(format4, 0xFFFF);
    // The delta is added to the character modulo 65536. For 'O' (0x4F) and glyph 5 it is 0xFFB6,
    // and 0x4F + 0xFFB6 = 0x10005, which leaves 5. The mask keeps the wrapped unsigned difference
    // to one word.
    for (const auto& [c, glyph] : unicode)
        u16(format4, (glyph - c) & 0xFFFF);
    // The final segment's delta of 1 turns 0xFFFF into glyph 0.
    u16(format4, 1);
    // A range offset of zero tells the reader to use the delta alone, so no glyph array has to
    // follow.
    for (unsigned i = 0; i < segments; ++i)
        u16(format4, 0);
    std::string table;
    u16(table, 0);
    u16(table, 2);
    u16(table, 1);
    u16(table, 0);
    // Subtables start after the 4-byte header and two 8-byte records, at 20. The second one
    // follows the 262 bytes of format 0, at 282.
    u32(table, 4 + 16);
    u16(table, 3);
    u16(table, 1);
    u32(table, 4 + 16 + format0.size());
    return table + format0 + format4;
}

// A post table of format 2: names by standard Macintosh index, or custom ones.
std::string post(const std::vector<std::string>& names) {
    // Only the standard names used here are listed. Any other name is stored as a custom one.
    static const std::map<std::string, unsigned> kMac = {{".notdef", 0}, {"H", 43}, {"i", 76}};
    std::string table;
    u32(table, 0x00020000);
    // These 28 zero bytes fill the rest of the 32-byte header after the version.
    for (int i = 0; i < 28; ++i)
        table.push_back(0);
    u16(table, unsigned(names.size()));
    std::string custom;
    // The standard Macintosh names take indexes 0 to 257, so custom names count from 258 in the
    // order they are stored. A name's place in the vector is its glyph id: "uni00EA" as the fourth
    // entry names glyph 3 and gets index 258.
    unsigned next = 258;
    for (const std::string& name : names) {
        if (kMac.count(name)) {
            u16(table, kMac.at(name));
        } else {
            u16(table, next++);
            // A custom name is stored with a length byte in front, so it can have at most 255
            // bytes.
            custom.push_back(char(name.size()));
            custom += name;
        }
    }
    return table + custom;
}

// An INDEX holds a count, the offset size, one more offset than there are items, and then the
// data. Offsets start at 1, so {"Test"} has the offsets 1 and 5 and takes 15 bytes. An empty INDEX
// is the two-byte count alone.
std::string cffIndex(const std::vector<std::string>& items) {
    std::string out;
    u16(out, unsigned(items.size()));
    if (items.empty())
        return out;
    out.push_back(4);
    unsigned long offset = 1;
    u32(out, offset);
    for (const std::string& item : items) {
        offset += item.size();
        u32(out, offset);
    }
    for (const std::string& item : items)
        out += item;
    return out;
}

// The prefix 29 announces a four-byte integer. Small values get the long form too, so the size
// never depends on the value.
std::string cffInt(long v) {
    std::string out(1, char(29));
    u32(out, (unsigned long)v);
    return out;
}

// A bare CFF font: glyphs named by SIDs (391 and up: custom strings),
// encoded at the codes given.
std::string cff(const std::vector<unsigned>& sids, const std::vector<std::string>& strings,
                const std::vector<unsigned>& codes) {
    // The explicit length keeps the zero byte, which would otherwise end the string.
    const std::string header = std::string("\x01\x00\x04\x04", 4);
    const std::string names = cffIndex({"Test"});
    const std::string stringIndex = cffIndex(strings);
    const std::string subrs = cffIndex({});
    // Format 0 lists one SID a glyph from glyph 1 on, because glyph 0 is always .notdef and is
    // left out.
    std::string charset(1, '\0');
    for (const unsigned sid : sids)
        u16(charset, sid);
    // The code at position n, counted from one, belongs to glyph n, so codes and sids must run in
    // parallel.
    std::string encoding(1, '\0');
    encoding.push_back(char(codes.size()));
    for (const unsigned code : codes)
        encoding.push_back(char(code));
    // Each glyph is a lone endchar, with one more for .notdef. This count must be sids.size() + 1,
    // since the charset carries no count of its own.
    const std::string charStrings = cffIndex(std::vector<std::string>(sids.size() + 1, "\x0E"));
    // The top dictionary has a fixed size: its offsets are five-byte integers.
    const std::size_t topSize = 3 * 6 + 2 + 5 + 4;  // one item, offSize 4
    // The charset begins here, with the encoding and the glyph programs right behind it. The sum
    // must follow the order of the parts in the return statement, or the offsets in the top
    // dictionary go wrong.
    const std::size_t start =
        header.size() + names.size() + topSize + stringIndex.size() + subrs.size();
    // Operands come before their operator: 0x0F is the charset, 0x10 the encoding and 0x11 the
    // CharStrings.
    const std::string top = cffInt(long(start)) + "\x0F" + cffInt(long(start + charset.size())) +
                            "\x10" + cffInt(long(start + charset.size() + encoding.size())) +
                            "\x11";
    const std::string topIndex = cffIndex({top});
    // The offsets were computed from topSize before the dictionary existed, so a different real
    // size would shift all three.
    EXPECT_EQ(topIndex.size(), topSize);
    return header + names + topIndex + stringIndex + subrs + charset + encoding + charStrings;
}

// Adds the program as a stream and returns the entry for the font descriptor, such as "/FontFile2
// 5 0 R".
std::string fontFileStream(PdfBuilder& pdf, const std::string& key, const std::string& program,
                           const std::string& dict = "") {
    return "/" + key + " " + std::to_string(pdf.addStream(dict, program)) + " 0 R";
}

// The callback adds the font's objects to the document and returns the number of the font
// dictionary, which the page then knows as F1. The shown text is a complete PDF string with its
// delimiters, either (literal) or <hex>.
std::vector<std::string> showWith(const std::function<int(PdfBuilder&)>& font,
                                  const std::string& shown) {
    PdfBuilder pdf;
    const int f = font(pdf);
    return decodePdf(onePage(pdf, "BT /F1 12 Tf 72 700 Td " + shown + " Tj ET", {{"F1", f}})).lines;
}

TEST(PdfFontPrograms, GlyphNamesOfTheEmbeddedProgramGiveTheText) {
    {
        SCOPED_TRACE("TrueType: codes to glyphs by its cmap, glyphs named by its post table");
        // The shown codes 0x21 to 0x23 lead to glyphs 1 to 3, and these to the names H, i and
        // uni00EA.
        const std::string program = sfnt({{"cmap", cmap({{0x21, 1}, {0x22, 2}, {0x23, 3}}, {})},
                                          {"post", post({".notdef", "H", "i", "uni00EA"})}});
        EXPECT_EQ(
            showWith(
                [&](PdfBuilder& pdf) {
                    const std::string file = fontFileStream(
                        pdf, "FontFile2", program, "/Length1 " + std::to_string(program.size()));
                    const int descriptor =
                        pdf.add("<</Type/FontDescriptor/FontName/ABCDEF+T/Flags 4" + file + ">>");
                    return pdf.add(
                        "<</Type/Font/Subtype/TrueType/BaseFont/ABCDEF+T/FontDescriptor " +
                        std::to_string(descriptor) + " 0 R>>");
                },
                "(!\"#)"),
            std::vector<std::string>{"Hiê"});
    }
    {
        SCOPED_TRACE("a CID font whose glyphs have characters in the program's Unicode cmap");
        // With Identity-H each two-byte code is a CID, here also the glyph id. The cmap therefore
        // has to be read backwards: glyph 5 comes from 'O' and glyph 7 from 'K'.
        const std::string program = sfnt({{"cmap", cmap({}, {{'O', 5}, {'K', 7}})}});
        EXPECT_EQ(showWith(
                      [&](PdfBuilder& pdf) {
                          const std::string file = fontFileStream(pdf, "FontFile2", program);
                          const int descriptor =
                              pdf.add("<</Type/FontDescriptor/FontName/X/Flags 4" + file + ">>");
                          const int cid = pdf.add(
                              "<</Type/Font/Subtype/CIDFontType2/BaseFont/X/FontDescriptor " +
                              std::to_string(descriptor) + " 0 R>>");
                          return pdf.add(
                              "<</Type/Font/Subtype/Type0/BaseFont/X/Encoding/Identity-H/"
                              "DescendantFonts[" +
                              std::to_string(cid) + " 0 R]>>");
                      },
                      "<00050007>"),
                  std::vector<std::string>{"OK"});
    }
    {
        SCOPED_TRACE("CFF: its encoding and charset, custom names among them");
        // Code 0x41 selects glyph 1 with SID 34, "A"; 0x42 selects glyph 2 with SID 67, "b"; 0x43
        // selects glyph 3 with SID 391, the first custom string.
        const std::string program = cff({34, 67, 391}, {"uni00E9"}, {0x41, 0x42, 0x43});
        EXPECT_EQ(
            showWith(
                [&](PdfBuilder& pdf) {
                    const std::string file =
                        fontFileStream(pdf, "FontFile3", program, "/Subtype/Type1C");
                    const int descriptor =
                        pdf.add("<</Type/FontDescriptor/FontName/ABCDEF+C/Flags 4" + file + ">>");
                    return pdf.add("<</Type/Font/Subtype/Type1/BaseFont/ABCDEF+C/FontDescriptor " +
                                   std::to_string(descriptor) + " 0 R>>");
                },
                "(ABC)"),
            std::vector<std::string>{"Abé"});
    }
    {
        SCOPED_TRACE("Type 1: the encoding in its clear text");
        // The loop first sets every code to .notdef, then codes 1 and 2 get their names. All of
        // this stands before eexec, so nothing behind it is needed for the text.
        const std::string program =
            "%!PS-AdobeFont-1.0: Test\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} "
            "for\n"
            "dup 1 /Aring put\ndup 2 /n put\nreadonly def\ncurrentfile eexec\n\x8F\x01\x02";
        EXPECT_EQ(
            showWith(
                [&](PdfBuilder& pdf) {
                    const std::string file = fontFileStream(pdf, "FontFile", program,
                                                            "/Length1 120/Length2 3/Length3 0");
                    const int descriptor =
                        pdf.add("<</Type/FontDescriptor/FontName/ABCDEF+P/Flags 4" + file + ">>");
                    return pdf.add("<</Type/Font/Subtype/Type1/BaseFont/ABCDEF+P/FontDescriptor " +
                                   std::to_string(descriptor) + " 0 R>>");
                },
                "<0102>"),
            std::vector<std::string>{"Ån"});
    }
}

// Collects what a filter chain hands on.
struct Collected : StreamSink {
    std::string bytes_;
    std::size_t lost = 0;
    void bytes(std::string_view data) override { bytes_ += data; }
    void unknown(std::size_t count) override { lost += count; }
    void finish() override {}
};

// The space after each pair is legal in ASCIIHex and gives the decoder whitespace to skip; the ">"
// marks the end of the data.
std::string hexOf(const std::string& data) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (const char c : data) {
        // Without the cast a byte from 0x80 up could be negative where char is signed, and the
        // shift would give an index below zero.
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kDigits[c & 0x0F]);
        out.push_back(' ');
    }
    return out + ">";
}

TEST(PdfFilters, EachFilterAndChainsOfThemDecode) {
    const std::string text = "Hello, ASCII85 world!!";
    const std::string deflated = zlibDeflate(text);
    struct Case {
        const char* what;
        std::vector<Filter> filters;
        std::string encoded;
        std::string decoded;
    };
    // In the hex case the lone last digit 2 counts as 20, a space. In the RunLength case 0x02
    // copies three bytes, 0xFD repeats the next one 257 - 253 = 4 times and 0x80 ends the data.
    // Its literal is split so that "abc" is not taken into the hex escape.
    const std::vector<Case> cases = {
        {"zlib", {Filter::Flate}, deflated, text},
        {"raw deflate, without the zlib header", {Filter::Flate}, deflated.substr(2), text},
        {"ASCIIHex, odd digit count", {Filter::AsciiHex}, "48 65 6c 6C 6f 2>", "Hello "},
        {"ASCII85", {Filter::Ascii85}, "87cURD_*\"s;aX,J3&Mh&DfTZ)+X$~>", text},
        {"ASCII85 with z", {Filter::Ascii85}, "z@:E^~>", std::string(4, '\0') + "abc"},
        {"RunLength",
         {Filter::RunLength},
         std::string("\x02"
                     "abc"
                     "\xFD"
                     "x"
                     "\x80",
                     7),
         "abcxxxx"},
        {"LZW, as in the PDF reference",
         {Filter::Lzw},
         std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9),
         "\x2D\x2D\x2D\x2D\x2D\x41\x2D\x2D\x2D\x42"},
        {"ASCIIHex then Flate", {Filter::AsciiHex, Filter::Flate}, hexOf(deflated), text},
        {"an image filter is not decoded", {Filter::Unsupported}, "\xFF\xD8\xFF", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One byte at a time forces each filter to keep its state between calls; 1000 passes each
        // of these inputs whole.
        for (const std::size_t piece : {std::size_t(1), std::size_t(1000)}) {
            Collected out;
            FilterChain chain(c.filters, out, 1 << 20);
            for (std::size_t at = 0; at < c.encoded.size(); at += piece)
                chain.input().bytes(std::string_view(c.encoded).substr(at, piece));
            chain.input().finish();
            EXPECT_EQ(out.bytes_, c.decoded);
        }
    }
}

TEST(PdfFilters, OutputIsCappedAndChecksumDamageIsSeen) {
    const std::string zeros(1 << 20, '\0');
    Collected capped;
    {
        FilterChain chain({Filter::Flate}, capped, 1000);
        chain.input().bytes(zlibDeflate(zeros));
        chain.input().finish();
    }
    // A mebibyte of zeros would come out without the limit. The output stops at exactly the limit
    // given to the chain.
    EXPECT_EQ(capped.bytes_.size(), 1000u);
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "a line of text that compresses " + std::to_string(i) + "\n";
    std::string packed = zlibDeflate(text);
    // A zlib stream ends with its Adler-32 checksum. Flipping a bit in its last byte leaves the
    // compressed data intact, so the whole text must still come out along with the reported
    // mismatch.
    packed[packed.size() - 1] ^= 1;  // the checksum itself
    Collected out;
    FilterChain chain({Filter::Flate}, out, 1 << 20);
    chain.input().bytes(packed);
    chain.input().finish();
    EXPECT_EQ(out.bytes_, text);
    EXPECT_TRUE(chain.checksumFailed());
}

}  // namespace
