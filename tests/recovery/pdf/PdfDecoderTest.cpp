/*
 * Builds PDFs in memory, some damaged on purpose, runs them through decodePdf and checks the
 * lines, the bytes taken and the reports. PdfBuilder numbers objects as they are added, and the
 * helpers here add fonts, pages and page trees by those numbers; linesOf shortens the common case
 * of one page with one font. The first tests cover fonts, layout and the lookup of resources, and
 * later ones where a PDF ends, what survives damage, and the limits. Several tests find an object
 * or stream by searching the built file, so they depend on the order in which objects were added.
 */
#include "recovery/pdf/PdfDecoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PdfTestSupport.h"

namespace {

using glimwick::recovery::findPdfObjectStart;
using glimwick::recovery::isPdfHeader;
using glimwick::recovery::isPdfObjectStart;
using glimwick::recovery::PdfLimits;
using namespace glimwick::recovery::testing;

// Wraps mappings in the shell of a CMap. The code space range sets how many bytes make up a code:
// one by default, while the CID font case passes <0000> <FFFF> for two.
std::string toUnicode(const std::string& mappings, const std::string& codeSpace = "<00> <FF>") {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "/CMapName /Test def\n1 begincodespacerange " +
           codeSpace + " endcodespacerange\n" + mappings +
           "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// Widths of 500 thousandths for every printable ASCII code.
std::string asciiWidths() {
    // The 95 widths must match FirstChar and LastChar. At 12 points each character then advances 6
    // points, which the layout cases below count on.
    std::string widths = "/FirstChar 32 /LastChar 126 /Widths [";
    for (int c = 32; c <= 126; ++c)
        widths += "500 ";
    return widths + "]";
}

int helvetica(PdfBuilder& pdf) {
    return pdf.add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding " +
                   asciiWidths() + ">>");
}

// A page of the tree pages showing contents, with F1 the font object font.
int addPage(PdfBuilder& pdf, int pages, int contents, int font) {
    // The page names its parent by number, so the tree's object has to be reserved before the page
    // is added.
    return pdf.add("<</Type/Page/Parent " + std::to_string(pages) + " 0 R/Contents " +
                   std::to_string(contents) + " 0 R/Resources<</Font<</F1 " + std::to_string(font) +
                   " 0 R>>>>>>");
}

// Fills in the reserved tree object once the page numbers are known.
void setTwoKids(PdfBuilder& pdf, int pages, int first, int second) {
    pdf.set(pages, "<</Type/Pages/Kids[" + std::to_string(first) + " 0 R " +
                       std::to_string(second) + " 0 R]/Count 2>>");
}

std::vector<std::string> linesOf(const std::string& content,
                                 const std::function<int(PdfBuilder&)>& font = helvetica) {
    PdfBuilder pdf;
    // The font is added before onePage adds the rest, so it becomes object 1.
    const int f = font(pdf);
    return decodePdf(onePage(pdf, content, {{"F1", f}})).lines;
}

// The font is a function because each case needs its objects added to a fresh builder; it returns
// the number that F1 will refer to.
struct FontCase {
    const char* what;
    std::function<int(PdfBuilder&)> font;
    std::string shown;  // the operands of Tj or TJ
    std::string expected;
};

TEST(PdfDecoder, TextComesBackThroughEachKindOfFontMapAndEncoding) {
    const std::vector<FontCase> cases = {
        {"WinAnsiEncoding", helvetica, "(Caf\\351 na\\357ve \\200 5) Tj", "Café naïve € 5"},
        {"a standard font without an encoding is on StandardEncoding",
         [](PdfBuilder& pdf) {
             // StandardEncoding differs from ASCII here: octal 047 is the curly apostrophe and 256
             // the fi ligature, which must come back as two letters to give "fine".
             return pdf.add("<</Type/Font/Subtype/Type1/BaseFont/Times-Roman>>");
         },
         "(it\\047s \\256ne) Tj", "it’s fine"},
        {"MacRomanEncoding",
         [](PdfBuilder& pdf) {
             // In MacRomanEncoding octal 216 is é and 247 is ß; read as WinAnsiEncoding the same
             // codes would give other characters.
             return pdf.add(
                 "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/MacRomanEncoding>>");
         },
         "(\\216t\\216 \\247) Tj", "été ß"},
        {"Differences with glyph names, uniXXXX names and ligatures",
         [](PdfBuilder& pdf) {
             // Codes count up from 1, so 07 is uni00DF, 08 is f_f and 0B is o.sc. The shown string
             // begins 01 02 03 04 07 06, which spells Straße; f_f must come out as two letters and
             // o.sc as a plain o.
             return pdf.add(
                 "<</Type/Font/Subtype/Type1/BaseFont/ABCDEF+Serif/Encoding<</BaseEncoding"
                 "/WinAnsiEncoding/Differences[1/S/t/r/a/space/e/uni00DF/f_f/i/c/o.sc]>>>>");
         },
         "<010203040706050B08090A06> Tj", "Straße office"},
        {"a subset TrueType font with codes in order of first use and a ToUnicode map",
         [](PdfBuilder& pdf) {
             // The first range counts up from its start, so 04, 05 and 06 are a, b and c. The
             // second gives a list with one entry for each code, and its first entry holds two
             // characters, so 07 becomes "fi".
             const int map = pdf.addStream(
                 "", toUnicode("3 beginbfchar <01> <0048> <02> <0069> <03> <0020> endbfchar\n"
                               "2 beginbfrange <04> <06> <0061> <07> <08> [<00660069> <00E9>] "
                               "endbfrange"));
             return pdf.add("<</Type/Font/Subtype/TrueType/BaseFont/BAAAAA+Sans/ToUnicode " +
                            std::to_string(map) + " 0 R>>");
         },
         "[<0102>-3<03>2<04050607>]TJ", "Hi abcfi"},
        {"a CID font with two-byte codes",
         [](PdfBuilder& pdf) {
             // The range maps 0024 to A, so 0025 is B and 0026 is C, while 0003 is a space. The
             // shown string reads 0024 0025 0003 0026, or "AB C".
             const int map =
                 pdf.addStream("", toUnicode("1 beginbfrange <0024> <003D> <0041> endbfrange\n"
                                             "1 beginbfchar <0003> <0020> endbfchar",
                                             "<0000> <FFFF>"));
             const int cid = pdf.add(
                 "<</Type/Font/Subtype/CIDFontType2/BaseFont/Sans/CIDSystemInfo<</Registry"
                 "(Adobe)/Ordering(Identity)/Supplement 0>>/DW 600>>");
             // The page's font is this Type0 object; it carries the ToUnicode map and points to
             // the CID font as its descendant.
             return pdf.add(
                 "<</Type/Font/Subtype/Type0/BaseFont/Sans/Encoding/Identity-H"
                 "/DescendantFonts[" +
                 std::to_string(cid) + " 0 R]/ToUnicode " + std::to_string(map) + " 0 R>>");
         },
         "<0024002500030026> Tj", "AB C"},
    };
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the whole list, so a stray extra line fails as well as a wrong character.
        EXPECT_EQ(linesOf("BT /F1 12 Tf 72 700 Td " + c.shown + " ET", c.font),
                  std::vector<std::string>{c.expected});
    }
}

TEST(PdfDecoder, GlyphNamesThatTellNothingGiveNoText) {
    // A Type 3 font of bitmap glyphs named g1, g2...: its codes stand for no
    // character anyone can name, and too little text to solve them.
    const auto lines = linesOf("BT /F1 12 Tf 72 700 Td <4142434241> Tj ET", [](PdfBuilder& pdf) {
        // Names are given from code 65 on, the ASCII code of A. Falling back to the codes
        // themselves would yield "ABCBA", so the empty result shows that the glyph names are
        // respected.
        return pdf.add(
            "<</Type/Font/Subtype/Type3/FontMatrix[0.001 0 0 0.001 0 0]"
            "/Encoding<</Differences[65/g1/g2/g3]>>/CharProcs<<>>>>");
    });
    EXPECT_EQ(lines, std::vector<std::string>{});
}

// Lines are told apart by position, not by operator. With 6 points to a character, "foot" set at
// 72 ends at 96: "ball" at 96 touches it and makes one word, while at 110 it leaves a gap and
// makes two. A TJ adjustment of -300 opens 3.6 points and counts as a space; 80 only pulls letters
// closer. In the graphics matrix case 600 is raised by 100, which puts "up" on the line at 700.
TEST(PdfDecoder, LinesAndWordSpacesFollowTheLayout) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> expected;
    };
    // In the hyphen cases a join also merges the two lines into one, and a hyphen that is kept
    // leaves both lines as they were. "recov-" is joined because "recovery" stands elsewhere in
    // the text, "conve-" because neither half is a word. The inline image's data holds "(x) Tj" on
    // purpose: a parser that did not skip from ID to EI would show an x.
    const std::vector<Case> cases = {
        {"a wide TJ adjustment is a word space, kerning is not",
         "BT /F1 12 Tf 72 700 Td [(W)80(ord)-300(space)]TJ ET",
         {"Word space"}},
        {"Td to another line",
         "BT /F1 12 Tf 72 700 Td (first line) Tj 0 -14 Td (second) Tj ET",
         {"first line", "second"}},
        {"T* and TL", "BT /F1 12 Tf 14 TL 72 700 Td (one) Tj T* (two) Tj ET", {"one", "two"}},
        {"the quote operators move to the next line",
         "BT /F1 12 Tf 14 TL 72 700 Td (one) Tj (two) ' 1 0 (three) \" ET",
         {"one", "two", "three"}},
        {"Tm with another y",
         "BT /F1 12 Tf 1 0 0 1 72 700 Tm (a b) Tj 1 0 0 1 72 680 Tm (c d) Tj ET",
         {"a b", "c d"}},
        {"a scaled text matrix with a unit font size",
         "BT /F1 1 Tf 12 0 0 12 72 700 Tm (big) Tj 12 0 0 12 72 686 Tm (text) Tj ET",
         {"big", "text"}},
        {"a new text object on the same line, right after the last: one word",
         "BT /F1 12 Tf 72 700 Td (foot) Tj ET BT /F1 12 Tf 96 700 Td (ball) Tj ET",
         {"football"}},
        {"a new text object on the same line, after a gap: two words",
         "BT /F1 12 Tf 72 700 Td (foot) Tj ET BT /F1 12 Tf 110 700 Td (ball) Tj ET",
         {"foot ball"}},
        {"a raised footnote mark stays on its line",
         "BT /F1 12 Tf 72 700 Td (word) Tj 24 4 Td (1) Tj 4 -4 Td ( more) Tj ET",
         {"word1 more"}},
        {"a word hyphenated at the line end is joined, as the text writes it elsewhere",
         "BT /F1 12 Tf 72 700 Td (the recov-) Tj 0 -14 Td (ery of a recovery) Tj ET",
         {"the recovery of a recovery"}},
        {"a word hyphenated at a soft hyphen is joined",
         "BT /F1 12 Tf 72 700 Td (the salv\\255) Tj 0 -14 Td (aging) Tj ET",
         {"the salvaging"}},
        {"a word hyphenated where its halves are no words is joined",
         "BT /F1 12 Tf 72 700 Td (a conve-) Tj 0 -14 Td (nient place) Tj ET",
         {"a convenient place"}},
        {"a compound broken at its hyphen keeps it",
         "BT /F1 12 Tf 72 700 Td (forty-) Tj 0 -14 Td (two lines) Tj ET",
         {"forty-", "two lines"}},
        {"a hyphen before a capital stays",
         "BT /F1 12 Tf 72 700 Td (north-) Tj 0 -14 Td (West) Tj ET",
         {"north-", "West"}},
        {"an inline image's data is not text",
         "BT /F1 12 Tf 72 700 Td (before) Tj ET BI /W 2 /H 2 /BPC 8 /CS /G ID \x01(x) Tj\x02 EI "
         "BT /F1 12 Tf 72 680 Td (after) Tj ET",
         {"before", "after"}},
        {"the graphics matrix places the lines",
         "q 1 0 0 1 0 100 cm BT /F1 12 Tf 72 600 Td (up) Tj ET Q BT /F1 12 Tf 120 700 Td (same) Tj "
         "ET",
         {"up same"}},
        {"text placed back along its line is another word",
         "BT /F1 12 Tf 200 700 Td (right) Tj ET BT /F1 12 Tf 72 700 Td (left) Tj ET",
         {"right left"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linesOf(c.content), c.expected);
    }
}

TEST(PdfDecoder, PiecesOfAnySizeGiveTheSameLines) {
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    std::string content;
    for (int i = 0; i < 40; ++i)
        content += "BT /F1 12 Tf 72 " + std::to_string(700 - 14 * i) +
                   " Td [(line )-20(number)-400(" + std::to_string(i) + ")] TJ ET\n";
    const std::string file = onePage(pdf, content, {{"F1", f}});
    // The chunk is as large as the file, so this reference result comes from a single piece.
    const Decoded whole = decodePdf(file, file.size());
    // Guards the index below; the same holds for the check that reports is not empty.
    ASSERT_EQ(whole.lines.size(), 40u);
    EXPECT_EQ(whole.lines[7], "line number 7");
    for (const int chunk : {1, 3, 7, 100, 4096}) {
        SCOPED_TRACE(chunk);
        const Decoded pieces = decodePdf(file, std::size_t(chunk));
        EXPECT_EQ(pieces.lines, whole.lines);
        // The whole file must be claimed whatever the chunk, including when the closing marker
        // arrives in parts.
        EXPECT_EQ(pieces.taken, file.size());
        ASSERT_FALSE(pieces.reports.empty());
        EXPECT_TRUE(pieces.reports[0].whole);  // its header seen, even a byte at a time
    }
}

TEST(PdfDecoder, FontsAreFoundThroughIndirectInheritedAndCompressedObjects) {
    // Codes 1 to 3 say nothing by themselves, so "ok!" can appear only if the font's Differences
    // are found. Each block below hides the font behind another path.
    const std::string content = "BT /F1 12 Tf 72 700 Td (\\001\\002\\003) Tj ET";
    const std::string differences = "/Encoding<</Differences[1/o/k/exclam]>>";
    {
        SCOPED_TRACE("resources inherited from the page tree, through references");
        PdfBuilder pdf;
        const int font = pdf.add("<</Type/Font/Subtype/Type1/BaseFont/X" + differences + ">>");
        const int fonts = pdf.add("<</F1 " + std::to_string(font) + " 0 R>>");
        const int resources = pdf.add("<</Font " + std::to_string(fonts) + " 0 R>>");
        const int contents = pdf.addStream("", content);
        // Page and tree refer to each other, so the tree's number is reserved first and its
        // content set once the page exists.
        const int pages = pdf.reserve();
        // The page has no Resources of its own: F1 is reached through the parent, then the
        // resources object, then the font dictionary, each by reference.
        const int page = pdf.add("<</Type/Page/Parent " + std::to_string(pages) + " 0 R/Contents[" +
                                 std::to_string(contents) + " 0 R]>>");
        pdf.set(pages, "<</Type/Pages/Kids[" + std::to_string(page) + " 0 R]/Count 1/Resources " +
                           std::to_string(resources) + " 0 R>>");
        EXPECT_EQ(decodePdf(pdf.build()).lines, std::vector<std::string>{"ok!"});
    }
    {
        SCOPED_TRACE("the page and its font inside an object stream");
        PdfBuilder pdf;
        const int contents = pdf.addStream("", content);
        const int objects = pdf.reserve();
        // Objects 10 and 11 live in the object stream only.
        const std::string page = "<</Type/Page/Contents " + std::to_string(contents) +
                                 " 0 R/Resources<</Font<</F1 11 0 R>>>>>>";
        const std::string font = "<</Type/Font/Subtype/Type1/BaseFont/X" + differences + ">>";
        // The header pairs each object number with its offset, counted from First. The second
        // object starts one byte after the page's text because a space separates them.
        const std::string header = "10 0 11 " + std::to_string(page.size() + 1) + " ";
        pdf.setStream(objects, "/Type/ObjStm/N 2/First " + std::to_string(header.size()),
                      header + page + " " + font);
        EXPECT_EQ(decodePdf(pdf.build()).lines, std::vector<std::string>{"ok!"});
    }
    {
        SCOPED_TRACE("a form's own resources");
        PdfBuilder pdf;
        const int font = pdf.add("<</Type/Font/Subtype/Type1/BaseFont/X" + differences + ">>");
        // This block adds no page that uses the form, so its text must come out with nothing but
        // the resources in its own dictionary.
        pdf.addStream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Resources<</Font<</F1 " +
                          std::to_string(font) + " 0 R>>>>",
                      content);
        EXPECT_EQ(decodePdf(pdf.build()).lines, std::vector<std::string>{"ok!"});
    }
}

TEST(PdfDecoder, TheContentOfPagesComesInTheOrderOfTheFile) {
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    const int first = pdf.addStream("", "BT /F1 12 Tf 72 700 Td (first page) Tj ET");
    const int second = pdf.addStream("", "BT /F1 12 Tf 72 700 Td (second page) Tj ET");
    const int pages = pdf.reserve();
    // The page objects are added in the opposite order to their content streams, so lines taken in
    // the order of the page objects would come out swapped.
    const int p2 = addPage(pdf, pages, second, f);
    const int p1 = addPage(pdf, pages, first, f);
    setTwoKids(pdf, pages, p1, p2);
    EXPECT_EQ(decodePdf(pdf.build()).lines,
              (std::vector<std::string>{"first page", "second page"}));
}

TEST(PdfDecoder, ThePdfEndsAfterItsLastEndOfFileMarker) {
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    const std::string file = onePage(pdf, "BT /F1 12 Tf 72 700 Td (original) Tj ET", {{"F1", f}});
    {
        SCOPED_TRACE("another file follows");
        // The zip signature follows the PDF directly, and none of it may be counted as taken.
        const std::string bytes = file + "PK\x03\x04 a zip entry follows here";
        // The last size is larger than the input, so everything, the foreign bytes included,
        // arrives in one piece.
        for (const std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(1) << 20}) {
            const Decoded decoded = decodePdf(bytes, chunk);
            EXPECT_EQ(decoded.taken, file.size());
            EXPECT_EQ(decoded.lines, std::vector<std::string>{"original"});
        }
    }
    {
        SCOPED_TRACE("the last object lost its end: the table and trailer end it");
        // The catalog has neither its closing >> nor endobj, so the table has to be recognised
        // while the dictionary is still open. There is no newline after the marker, and the O that
        // follows it is foreign.
        const std::string cut =
            "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R\nxref\n0 1\n"
            "0000000000 65535 f \ntrailer\n<</Size 1>>\nstartxref\n9\n%%EOF";
        const std::string bytes = cut + "O more bytes of something else";
        for (const std::size_t chunk : {std::size_t(1), std::size_t(40), std::size_t(1) << 20})
            EXPECT_EQ(decodePdf(bytes, chunk).taken, cut.size());
    }
    {
        SCOPED_TRACE("the last object lost its end and nothing else: the marker ends it");
        // These are 31 bytes, and the newline after the marker belongs to the PDF, so 32 are
        // expected. With pieces of 20 the object starts in the first piece and the marker lies in
        // the second.
        const std::string cut = "%PDF-1.4\n7 2 obj\n[/g j] e\n%%EOF";
        const std::string bytes = cut + "\n2\t" + std::string(40, '\x16');
        // Pieces that end in the bytes after the marker take those read to
        // decide; a piece that holds the object's start and the marker must not.
        for (const std::size_t chunk : {std::size_t(20), std::size_t(1) << 20})
            EXPECT_EQ(decodePdf(bytes, chunk).taken, cut.size() + 1) << chunk;
    }
    {
        SCOPED_TRACE("junk after the last object's value runs on past the marker");
        // The < looks like the start of a hex string, which would run over the marker up to the
        // next >.
        const std::string cut = "%PDF-1.4\n7 0 obj\n7\n<o %%EOF";
        // The length is given because the junk starts with a null byte, which would otherwise end
        // the string at once. The > comes 11 bytes after the marker, so the first two chunk sizes
        // stop short of it.
        const std::string bytes = cut + std::string("\0\t\x9eV\xab junk > more", 17);
        // A first piece that holds the marker and junk after it, but not the '>' that ends
        // the junk's would-be hex string.
        for (const std::size_t chunk : {cut.size() + 4, cut.size() + 10, std::size_t(1) << 20})
            EXPECT_EQ(decodePdf(bytes, chunk).taken, cut.size()) << chunk;
    }
    {
        SCOPED_TRACE("an incremental update replaces the content stream");
        // Reuses number 2, the content stream, since the font took 1. Both versions are expected
        // in the output: the later object does not take back text from the earlier one, and the
        // first end marker does not end the PDF.
        const std::string update =
            "2 0 obj\n<</Length 41>>\nstream\nBT /F1 12 Tf 72 700 Td (updated) Tj ET\n"
            "endstream\nendobj\nxref\n2 1\n0000000000 00000 n \ntrailer\n<<>>\n%%EOF\n";
        const std::string bytes = file + update;
        const Decoded decoded = decodePdf(bytes);
        EXPECT_EQ(decoded.taken, bytes.size());
        EXPECT_EQ(decoded.lines, (std::vector<std::string>{"original", "updated"}));
    }
}

TEST(PdfDecoder, APdfWhoseHeadIsLostIsReadFromItsFirstObject) {
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    const std::string file = onePage(pdf, "BT /F1 12 Tf 72 700 Td (kept text) Tj ET", {{"F1", f}});
    // The junk contains "12 0 obj" followed by plain words, so the search has to pass over
    // something that looks like an object's start. The length keeps the null byte inside.
    const std::string junk("\x8F\x02 obj lost 12 0 obj bytes\x00\x07", 28);
    // Cutting at "1 0 obj" drops the %PDF header as well.
    const std::string damaged = junk + file.substr(file.find("1 0 obj"));
    const std::optional<std::size_t> start = findPdfObjectStart(damaged);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(*start, junk.size());
    EXPECT_TRUE(isPdfObjectStart(damaged.substr(*start)));
    // A bare number after obj is not accepted as a start, whereas a dictionary is, even with a
    // comment in front of it.
    EXPECT_FALSE(isPdfObjectStart("12 0 obj 42 endobj"));
    EXPECT_TRUE(isPdfObjectStart("12 0 obj % a comment\n<</Type/Page>>"));
    EXPECT_TRUE(isPdfHeader(file));
    EXPECT_FALSE(isPdfHeader(damaged));
    const Decoded decoded = decodePdf(damaged.substr(*start));
    EXPECT_EQ(decoded.lines, std::vector<std::string>{"kept text"});
    ASSERT_FALSE(decoded.reports.empty());
    EXPECT_FALSE(decoded.reports[0].whole);
    // The text survives, but the report must say that the PDF is not whole and why.
    EXPECT_NE(decoded.reports[0].note.find("head lost"), std::string::npos);
}

// The words of text that are not among those of vocabulary at all.
std::vector<std::string> strangeWords(const std::string& text, const std::string& vocabulary) {
    // Compares which words occur and not how often, so a known word that is repeated or misplaced
    // goes unnoticed. Damage tests use it to show that no garbled words were made up.
    const auto known = wordsOf(vocabulary);
    std::vector<std::string> strange;
    for (const auto& [word, n] : wordsOf(text)) {
        if (!known.count(word))
            strange.push_back(word);
    }
    return strange;
}

TEST(PdfDecoder, DamageInsideAStreamKeepsTheTextBeforeItAndIsReported) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "BT /F1 12 Tf 72 " + std::to_string(700 - 10 * i) + " Td (line " +
                std::to_string(i) + " keeps every word whole) Tj ET\n";
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    const std::string file = onePage(pdf, text, {{"F1", f}});
    // Skips the 7 bytes of "stream\n" to reach the first compressed byte. Searching from
    // /FlateDecode finds the content stream.
    const std::size_t data = file.find("stream\n", file.find("/FlateDecode")) + 7;
    const std::size_t end = file.find("endstream", data);
    // Looks for any stream reported as not whole, wherever it stands in the reports.
    auto damagedStream = [](const Decoded& decoded) {
        for (const auto& report : decoded.reports) {
            if (report.kind == "pdf stream" && !report.whole)
                return true;
        }
        return false;
    };
    // Overwrites 40 bytes in the middle of the compressed data, once with zeros and once with
    // ones, since the two fills derail the decoder in different ways.
    for (const char fill : {'\0', '\xFF'}) {
        SCOPED_TRACE(int(fill));
        std::string damaged = file;
        std::fill(damaged.begin() + std::ptrdiff_t(data + (end - data) / 2),
                  damaged.begin() + std::ptrdiff_t(data + (end - data) / 2 + 40), fill);
        const Decoded decoded = decodePdf(damaged);
        // Stops the test if little came out, because lines[0] is read next.
        ASSERT_GE(decoded.lines.size(), 10u);
        EXPECT_EQ(decoded.lines[0], "line 0 keeps every word whole");
        EXPECT_TRUE(strangeWords(decoded.text(), text).empty());
        EXPECT_TRUE(damagedStream(decoded));
        // The first report is the PDF's own: damage in one stream makes the whole file count as
        // damaged.
        EXPECT_FALSE(decoded.reports[0].whole);
    }
    {
        SCOPED_TRACE("the file cut inside the stream");
        // Half of the compressed data is left and nothing after it: no endstream, page object or
        // trailer.
        const std::string cut = file.substr(0, data + (end - data) / 2);
        const Decoded decoded = decodePdf(cut);
        EXPECT_TRUE(extraWords(decoded.text(), text).empty());
        EXPECT_GE(decoded.lines.size(), 10u);
        EXPECT_TRUE(damagedStream(decoded));
    }
}

// A flipped bit early in a page's content: the PDF declares the stream
// deflated, so decoding is searched past the damage even before much has
// come out, where a stream found by its look alone is not.
TEST(PdfDecoder, AFlipEarlyInAContentStreamIsSearchedPast) {
    static const char* const kWords[] = {"harbour", "morning", "letters", "keeper",  "storm",
                                         "coffee",  "window",  "bread",   "lantern", "quay",
                                         "evening", "ferry",   "market",  "gull",    "rope"};
    std::string text;
    // A fixed seed gives the same text on each run. The unsigned product wraps around by
    // definition, and the upper bits pick the word.
    unsigned seed = 5;
    for (int i = 0; i < 80; ++i) {
        text += "BT /F1 12 Tf 72 " + std::to_string(700 - 8 * i) + " Td (";
        for (int w = 0; w < 9; ++w) {
            seed = seed * 1103515245u + 12345u;
            text += std::string(w ? " " : "") + kWords[(seed >> 16) % 15];
        }
        text += ") Tj ET\n";
    }
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    const std::string file = onePage(pdf, text, {{"F1", f}});
    const std::size_t data = file.find("stream\n", file.find("/FlateDecode")) + 7;
    // 120 bytes into the data, before 1 KiB of text has come out.
    std::string damaged = file;
    damaged[data + 120] = char(damaged[data + 120] ^ 0x10);
    const Decoded decoded = decodePdf(damaged);
    // All 80 lines must be there, but they are not compared with the original: a listed word in
    // the wrong place would pass, a garbled one would not.
    EXPECT_EQ(decoded.lines.size(), 80u);
    EXPECT_TRUE(strangeWords(decoded.text(), text).empty());
}

// A flip in the first block's header leaves nothing to decode; the zlib
// stream's Adler-32 tells which bit it was, where exactly one bit gives
// data of that checksum.
TEST(PdfDecoder, AFlipInAContentStreamsBlockHeaderIsSetRightByItsChecksum) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "BT /F1 12 Tf 72 " + std::to_string(700 - 10 * i) +
                " Td (the keeper lit the lamp at dusk, line " + std::to_string(i) + ") Tj ET\n";
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    const std::string file = onePage(pdf, text, {{"F1", f}});
    const std::size_t data = file.find("stream\n", file.find("/FlateDecode")) + 7;
    // The length stops before the newline in front of endstream, so uncompress is given just the
    // zlib data.
    const std::size_t length = file.find("\nendstream", data) - data;
    int tried = 0;
    // Starts past the two-byte zlib header and moves in steps of 5 until three flips have done
    // real harm or 40 bytes are passed.
    for (std::size_t at = data + 4; at < data + 40 && tried < 3; at += 5) {
        std::string damaged = file;
        damaged[at] = char(damaged[at] ^ 0x08);
        std::vector<std::uint8_t> out(text.size() + 1);
        uLongf made = out.size();
        // Z_OK means that the stream inflated to its end with a matching checksum, so that flip
        // did no harm and is not counted. The buffer is one byte larger than the text, so the
        // right result fits.
        if (uncompress(out.data(), &made, reinterpret_cast<const Bytef*>(damaged.data() + data),
                       uLong(length)) == Z_OK)
            continue;  // the header still reads
        ++tried;
        const Decoded decoded = decodePdf(damaged);
        EXPECT_EQ(decoded.lines.size(), 60u) << "byte " << at - data;
        EXPECT_TRUE(strangeWords(decoded.text(), text).empty()) << "byte " << at - data;
    }
    // Without this the test would pass even if no flip had broken the stream.
    EXPECT_GT(tried, 0);
}

TEST(PdfDecoder, AStreamWhoseObjectHeaderIsLostIsStillRead) {
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    std::string file = onePage(pdf, "BT /F1 12 Tf 72 700 Td (found anyway) Tj ET", {{"F1", f}});
    const std::size_t object = file.find("2 0 obj");
    const std::size_t data = file.find("stream\n", object) + 7;
    // Wipes everything from the object's number through the stream keyword, dictionary included,
    // so nothing announces the data any more and it has to be recognised by itself. Pieces of 13
    // bytes also split it up.
    std::fill(file.begin() + std::ptrdiff_t(object), file.begin() + std::ptrdiff_t(data), '\0');
    const Decoded decoded = decodePdf(file, 13);
    EXPECT_EQ(decoded.lines, std::vector<std::string>{"found anyway"});
}

TEST(PdfDecoder, AStreamThatInflatesPastTheCapStopsThere) {
    std::string content = "BT /F1 12 Tf 14 TL 72 700 Td ";
    // Each round adds 9 bytes and one line, so the content reaches about 180,000 bytes, well past
    // the cap of 65,536 set below.
    for (int i = 0; i < 20000; ++i)
        content += "(bomb) ' ";
    content += "ET";
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    const std::string file = onePage(pdf, content, {{"F1", f}});
    PdfLimits limits;
    limits.maxStreamOutput = 64 * 1024;
    const Decoded decoded = decodePdf(file, 1 << 16, limits);
    // At 9 bytes to a line the cap allows at most 7281 lines. The lower bound shows that the text
    // before the cap is kept.
    EXPECT_LT(decoded.lines.size(), 64u * 1024 / 9);
    EXPECT_GT(decoded.lines.size(), 100u);
    bool capped = false;
    // The note and the size must hold for the same report: one that says it was capped and
    // produced no more than the limit.
    for (const auto& report : decoded.reports)
        capped |= report.note.find("capped") != std::string::npos &&
                  report.bytesProduced <= limits.maxStreamOutput;
    EXPECT_TRUE(capped);
}

TEST(PdfDecoder, HeldTextPastItsCapIsWrittenWithTheFontsKnownSoFar) {
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    std::string content = "BT /F1 12 Tf 14 TL 72 700 Td ";
    for (int i = 0; i < 50; ++i)
        content += "(held line) ' ";
    content += "ET";
    const int first = pdf.addStream("", content);
    const int second = pdf.addStream("", content);
    const int pages = pdf.reserve();
    const int p1 = addPage(pdf, pages, first, f);
    const int p2 = addPage(pdf, pages, second, f);
    setTwoKids(pdf, pages, p1, p2);
    PdfLimits limits;
    // Each page shows "held line" 50 times, 450 bytes of text, so the cap is passed within the
    // first page's content.
    limits.maxHeldText = 256;
    const Decoded decoded = decodePdf(pdf.build(), 1 << 16, limits);
    // The first page is written before its page object is read: the font
    // is known (it came first), its name is not yet tied to it, but only
    // one font is named F1 anywhere.
    EXPECT_EQ(decoded.lines.size(), 100u);
}

TEST(PdfDecoder, ReportsThePdfAndEachOfItsStreams) {
    PdfBuilder pdf;
    const int f = helvetica(pdf);
    pdf.addStream("/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8", "\x7F");
    const std::string file = onePage(pdf, "BT /F1 12 Tf 72 700 Td (reported) Tj ET", {{"F1", f}});
    const Decoded decoded = decodePdf(file);
    // One report for the PDF and one for each of the two streams, in the order of the file. The
    // font is object 1, the image 2 and the content 3, which is why "3 0 obj" is searched for
    // below.
    ASSERT_EQ(decoded.reports.size(), 3u);
    EXPECT_EQ(decoded.reports[0].kind, "pdf");
    EXPECT_EQ(decoded.reports[0].bytesRead, file.size());
    // For the PDF this counts the text written out, with a newline after the line: 9 bytes.
    EXPECT_EQ(decoded.reports[0].bytesProduced, std::string("reported\n").size());
    EXPECT_TRUE(decoded.reports[0].whole);
    EXPECT_EQ(decoded.reports[1].kind, "pdf stream");
    EXPECT_NE(decoded.reports[1].note.find("image"), std::string::npos);
    EXPECT_EQ(decoded.reports[2].note, "content");
    // The offset points to the first byte of the stream's data in the file, after the keyword and
    // its newline.
    EXPECT_EQ(decoded.reports[2].offset, file.find("stream\n", file.find("3 0 obj")) + 7);
    // For a stream this counts the bytes after inflating, here the 39 of the content as it was
    // given, and not the text shown by it.
    EXPECT_EQ(decoded.reports[2].bytesProduced,
              std::string("BT /F1 12 Tf 72 700 Td (reported) Tj ET").size());
    EXPECT_TRUE(decoded.reports[2].whole);
}

}  // namespace
