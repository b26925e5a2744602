// The tolerant readers of PDF syntax: tokens, objects, CMaps, encodings,
// content streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/pdf/CodeMap.h"
#include "recovery/pdf/ContentReader.h"
#include "recovery/pdf/Encodings.h"
#include "recovery/pdf/PdfLexer.h"
#include "recovery/pdf/PdfObject.h"

namespace {

using namespace glimwick::recovery::pdf;

// With final false the text counts as a piece that more data may follow, which can end in
// Incomplete. The value is returned whatever the status, so a partly read object can be examined.
PdfValue parse(std::string_view text, bool final = true, ParseStatus* status = nullptr) {
    Lexer lexer(text, final);
    PdfValue value;
    const ParseStatus s = parsePdfValue(lexer, value);
    if (status)
        *status = s;
    return value;
}

TEST(PdfSyntax, TokensOfEveryKindAreRead) {
    Lexer lexer(
        "  % a comment\n/Na#20me (a\\(b\\)\\n\\101\\\nc) <48 65 6c 6C 6f> <414> -3.5 +.5 12 "
        "<< >> [ ] { } Tj ) 4.");
    auto next = [&] { return lexer.next(); };
    Token t = next();
    EXPECT_EQ(t.type, TokenType::Name);
    EXPECT_EQ(t.text, "Na me");
    t = next();
    EXPECT_EQ(t.type, TokenType::String);
    // The escaped parentheses lose their backslashes, \101 is octal for "A", and a backslash
    // before a line end joins the lines.
    EXPECT_EQ(t.text, "a(b)\nAc");
    EXPECT_EQ(next().text, "Hello");
    // An odd number of hex digits is filled up with a zero: <414> reads as 41 40.
    EXPECT_EQ(next().text, std::string("A@"));
    t = next();
    EXPECT_EQ(t.type, TokenType::Number);
    EXPECT_DOUBLE_EQ(t.number, -3.5);
    EXPECT_FALSE(t.integer);
    EXPECT_DOUBLE_EQ(next().number, 0.5);
    t = next();
    EXPECT_TRUE(t.integer);
    EXPECT_DOUBLE_EQ(t.number, 12);
    for (const TokenType type :
         {TokenType::DictOpen, TokenType::DictClose, TokenType::ArrayOpen, TokenType::ArrayClose,
          TokenType::BraceOpen, TokenType::BraceClose})
        EXPECT_EQ(next().type, type);
    EXPECT_EQ(next().text, "Tj");
    EXPECT_EQ(next().text, ")");  // a stray parenthesis is read, not fatal
    EXPECT_DOUBLE_EQ(next().number, 4);
    EXPECT_EQ(next().type, TokenType::End);
}

TEST(PdfSyntax, ATokenThatMayGoOnWaitsForMoreData) {
    // Each of these could still change: "12" might become 123, "<" might open a dictionary, and
    // the comment has no line end yet.
    for (const char* text : {"(not closed", "<4142", "/Name", "12", "<", "% comment"}) {
        SCOPED_TRACE(text);
        Lexer lexer(text, false);
        const Token t = lexer.next();
        EXPECT_EQ(t.type, TokenType::Incomplete);
        // The position stays at the start of the token, so it can be read again in full once more
        // data is there.
        EXPECT_EQ(lexer.position(), 0u);
    }
    // The same data, final, is read as far as it goes.
    Lexer lexer("(not closed", true);
    EXPECT_EQ(lexer.next().text, "not closed");
}

TEST(PdfSyntax, ObjectsAreReadWithReferencesAndNesting) {
    const PdfValue v = parse(
        "<</Type/Page/Kids[1 0 R 2 0 R]/Count 2/Nested<</A[true null (s)]>>"
        "/Size 3.5/Type/Pages>>");
    ASSERT_TRUE(v.isDict());
    EXPECT_TRUE(v.get("Type")->isName("Pages"));  // the last of a repeated key
    const PdfValue* kids = v.get("Kids");
    ASSERT_TRUE(kids && kids->isArray());
    // The six tokens "1 0 R 2 0 R" must fold into two references and not stay as numbers.
    ASSERT_EQ(kids->items.size(), 2u);
    EXPECT_TRUE(kids->items[1].isRef());
    EXPECT_EQ(kids->items[1].ref.number, 2u);
    long long count = 0;
    EXPECT_TRUE(v.get("Count")->asInt(count));
    EXPECT_EQ(count, 2);
    const PdfValue* a = v.get("Nested")->get("A");
    ASSERT_EQ(a->items.size(), 3u);
    EXPECT_EQ(a->items[0].kind, PdfValue::Kind::Boolean);
    EXPECT_TRUE(a->items[1].isNull());
    EXPECT_EQ(a->items[2].text, "s");
    // A missing key gives a null pointer, which is why get is checked before use where a key might
    // be absent.
    EXPECT_EQ(v.get("Missing"), nullptr);
}

TEST(PdfSyntax, DamagedObjectsKeepWhatWasReadBeforeTheDamage) {
    struct Case {
        const char* text;
        const char* key;  // a key that must have been read
    };
    // In the first three cases the key stands before the damage. In the last two B comes after it,
    // so the parser has to step over the stray token and still pair later keys with their values.
    const std::vector<Case> cases = {
        {"<</Length 12/Filter/FlateDecode stream", "Filter"},  // ">>" lost
        {"<</Font<</F1 4 0 R endobj", "Font"},                 // two levels lost
        {"<</Widths[1 2 3 /Next 5>>", "Widths"},               // "]" lost
        {"<</A 1 2 /B 3>>", "B"},                              // a stray value
        {"<</A (x)) /B 2>>", "B"},                             // a stray parenthesis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PdfValue v = parse(c.text);
        ASSERT_TRUE(v.isDict());
        EXPECT_NE(v.get(c.key), nullptr);
    }
}

TEST(PdfSyntax, DeepAndHugeObjectsAreBounded) {
    // Nesting this deep would need 100000 levels if each bracket were followed by recursion. What
    // matters is that parsing ends and still yields an array.
    const std::string deep(100000, '[');
    const PdfValue v = parse(deep);
    EXPECT_TRUE(v.isArray());
    std::string wide = "[";
    for (int i = 0; i < 300000; ++i)
        wide += "1 ";
    // Tokens that are no values are skipped, once each.
    const PdfValue braces = parse("<</A " + std::string(100000, '{') + " /B 2>>");
    EXPECT_NE(braces.get("B"), nullptr);
    ParseLimits limits;
    // The limit is far below the 300000 numbers in the input. It is passed straight to
    // parsePdfValue because the parse helper takes no limits.
    limits.maxItems = 1000;
    Lexer lexer(wide);
    PdfValue big;
    parsePdfValue(lexer, big, limits);
    EXPECT_LE(big.items.size(), 1000u);
}

TEST(PdfSyntax, AnObjectCutByTheEndOfTheDataWaitsWhenMoreMayCome) {
    ParseStatus status;
    parse("<</Type/Font/Widths[1 2", false, &status);
    EXPECT_EQ(status, ParseStatus::Incomplete);
    // The same text counts as done once it is final: the open array and dictionary are closed by
    // the end of the data.
    parse("<</Type/Font/Widths[1 2", true, &status);
    EXPECT_EQ(status, ParseStatus::Done);
    // "3 0" at the end may be the start of a reference.
    parse("[3 0", false, &status);
    EXPECT_EQ(status, ParseStatus::Incomplete);
}

// The result of the map's own lookup is ignored; a code that adds no text shows up as an empty
// string.
std::u32string lookup(const CodeMap& map, std::uint32_t code) {
    std::u32string text;
    map.lookup(code, text);
    return text;
}

TEST(PdfSyntax, ToUnicodeMapsOfEveryFormAreRead) {
    CodeMap map;
    // Codes 10 to 12 count up from U+0061, so 0x11 is "b", while 20 to 22 take their targets one
    // by one from the array. A target of several UTF-16 units is either several characters, as in
    // "fi", or a surrogate pair: D835 DC00 is 0x10000 + (0x35 << 10) = U+1D400.
    parseCMap(
        "/CIDInit /ProcSet findresource begin\n"
        "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
        "3 beginbfchar <01> <0041> <02> <00660069> <03> <D835DC00> endbfchar\n"
        "2 beginbfrange <10> <12> <0061> <20> <22> [<0078> <0079> <007A>] endbfrange\n"
        "1 beginbfrange <8000> <80FF> <4E00> endbfrange\n"
        "endcmap",
        map);
    EXPECT_EQ(lookup(map, 0x01), U"A");
    EXPECT_EQ(lookup(map, 0x02), U"fi");
    EXPECT_EQ(lookup(map, 0x03), U"\U0001D400");  // a surrogate pair
    EXPECT_EQ(lookup(map, 0x11), U"b");
    EXPECT_EQ(lookup(map, 0x22), U"z");
    EXPECT_EQ(lookup(map, 0x8005), U"\u4E05");
    // 0x13 lies just past the range 10 to 12, so this catches a range read one code too far.
    EXPECT_FALSE(map.contains(0x13));
    // Codes are cut by the code spaces: one byte below 0x80, two above.
    const std::string s = "\x01\x80\x05\x11";
    EXPECT_EQ(map.codeLength(s, 0), 1u);
    // The byte 0x80 is in no one-byte space, so it is joined with 05 to the code 0x8005.
    EXPECT_EQ(map.codeLength(s, 1), 2u);
    EXPECT_EQ(map.codeLength(s, 3), 1u);
}

TEST(PdfSyntax, ACutMapKeepsTheMappingsBeforeTheCut) {
    CodeMap map;
    // Three mappings are announced but the data ends inside the third, so the reader cannot rely
    // on the count.
    parseCMap(
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "3 beginbfchar <0003> <0020> <0024> <0041> <00",
        map);
    EXPECT_EQ(lookup(map, 0x24), U"A");
    // The view is given its length because the first byte is zero and would end a plain C string.
    EXPECT_EQ(map.codeLength(std::string_view("\x00\x24", 2), 0), 2u);
    CodeMap noSpace;
    parseCMap("2 beginbfchar <0003> <0020> <0024> <0041>", noSpace);
    EXPECT_EQ(noSpace.codeLength(std::string_view("\x00\x24", 2), 0),
              2u);  // the length the mappings use
}

TEST(PdfSyntax, EncodingsAndGlyphNamesGiveCharacters) {
    EXPECT_EQ(encodedCharacter(BaseEncoding::WinAnsi, 0x80), u'€');
    EXPECT_EQ(encodedCharacter(BaseEncoding::WinAnsi, 0xE9), u'é');
    EXPECT_EQ(encodedCharacter(BaseEncoding::Standard, 0x27), u'’');
    EXPECT_EQ(encodedCharacter(BaseEncoding::Standard, 0xAE), u'ﬁ');
    EXPECT_EQ(encodedCharacter(BaseEncoding::MacRoman, 0x8E), u'é');
    EXPECT_EQ(encodedCharacter(BaseEncoding::PdfDoc, 0x92), u'™');
    // A code with no character in the encoding gives 0.
    EXPECT_EQ(encodedCharacter(BaseEncoding::Standard, 0x01), 0);
    struct Case {
        const char* name;
        std::u32string text;
    };
    // Digits after "uni" are read in groups of four, so uni00660069 is two characters. Underscores
    // join the parts of a ligature, and a suffix after a dot, as in a.sc, does not change the
    // character.
    const std::vector<Case> cases = {
        {"a", U"a"},       {"Eacute", U"É"},       {"germandbls", U"ß"}, {"quoteright", U"’"},
        {"uni00E9", U"é"}, {"uni00660069", U"fi"}, {"u1F600", U"😀"},     {"f_f_i", U"ffi"},
        {"a.sc", U"a"},    {"Lslash", U"Ł"},       {"scaron", U"š"},     {"ohungarumlaut", U"ő"},
        {"Omega", U"Ω"},   {"alpha", U"α"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u32string text;
        EXPECT_TRUE(appendGlyphText(c.name, text));
        EXPECT_EQ(text, c.text);
    }
    // Names that only number a glyph say nothing about its character, and D800 is half of a
    // surrogate pair. A refused name must also leave the text untouched.
    for (const char* name : {"g37", ".notdef", "glyph12", "uniD800", "", "cid00042"}) {
        std::u32string text;
        EXPECT_FALSE(appendGlyphText(name, text)) << name;
        EXPECT_TRUE(text.empty());
    }
    EXPECT_EQ(macGlyphName(36), "A");
    // 257 is the last index of the standard Macintosh names; a post table counts its custom names
    // from 258.
    EXPECT_EQ(macGlyphName(257), "dcroat");
    EXPECT_EQ(cffStandardString(34), "A");
    EXPECT_EQ(cffStandardString(228), "zcaron");
}

// Bytes lost in a content stream leave the reader inside a string or an
// array: the strings shown between two losses are kept, and only the
// operations the losses fell in are dropped.
TEST(PdfContent, StringsBetweenTwoLossesAreKept) {
    TextLog log;
    ContentReader reader(log);
    // The first piece ends inside the string "(cut sh", so the loss hits while both a string and
    // an array are open.
    reader.bytes("BT /F1 12 Tf 72 700 Td [(Be)-2(fore)]TJ ET\nBT 72 680 Td [(cut sh");
    reader.unknown(7);
    // The rest of the damaged string closes in this piece and its TJ is dropped. "Between" is
    // shown whole before the next string opens and is cut in turn.
    reader.bytes("ort words)]TJ ET\nBT 72 660 Td (Between) Tj ET\nBT 72 640 Td [(a");
    reader.unknown(3);
    reader.bytes("fter)]TJ ET\nBT 72 620 Td (Last) Tj ET\n");
    reader.finish();
    std::string shown;
    TextLog::Reader records(log);
    TextLog::Record r;
    while (records.next(r)) {
        // Each string of a TJ array is a Show record of its own, so "Be" and "fore" come apart.
        // The bar makes the borders between records visible in the comparison.
        if (r.op == TextLog::Op::Show)
            shown += std::string(r.text) + "|";
    }
    EXPECT_EQ(shown, "Be|fore|Between|Last|");
}

}  // namespace
