#include "platform/core/RtfWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/RtfText.h"

namespace glimwick {
namespace {

using testing::rtfText;

class StringSink : public ByteSink {
public:
    void write(std::string_view piece) override {
        pieces.push_back(piece.size());
        bytes += piece;
    }
    std::string bytes;
    std::vector<std::size_t> pieces;
};

const std::string kDefaultHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset1 MS Sans Serif;}}\n"
    "{\\*\\generator Glimwick;}\n"
    "\\uc1\\pard\\plain\\f0\\fs16 ";

// The text box's blocks: every block but the last is a line ended by a
// break; the last one is the text after the last break.
std::string writeBlocks(const std::vector<std::u16string>& blocks,
                        const CharacterFormat& format = {}) {
    StringSink sink;
    RtfWriter writer(sink, format);
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
        writer.paragraph(blocks[i]);
    writer.finish(blocks.empty() ? u"" : blocks.back());
    return sink.bytes;
}

std::string body(const std::string& rtf) {
    EXPECT_EQ(rtf.substr(0, kDefaultHeader.size()), kDefaultHeader);
    EXPECT_EQ(rtf.substr(rtf.size() - 2), "}\n");
    return rtf.substr(kDefaultHeader.size(), rtf.size() - kDefaultHeader.size() - 2);
}

std::u16string joinLines(const std::vector<std::u16string>& blocks) {
    std::u16string text;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += blocks[i];
    }
    return text;
}

TEST(RtfWriter, BlocksMapToParagraphs) {
    struct Row {
        std::vector<std::u16string> blocks;
        std::string body;
    };
    const Row rows[] = {
        {{u""}, ""},  // an empty document
        {{u"abc", u"def", u""}, "abc\\par\ndef\\par\n"},
        {{u"abc", u"def"}, "abc\\par\ndef"},  // typed after the last break
        {{u"", u""}, "\\par\n"},
        {{u"", u"", u"x"}, "\\par\n\\par\nx"},
        {{u"  lead", u" "}, "  lead\\par\n "},
    };
    for (const Row& row : rows) {
        const std::string rtf = writeBlocks(row.blocks);
        EXPECT_EQ(body(rtf), row.body);
        EXPECT_EQ(rtfText(rtf), joinLines(row.blocks));
    }
}

TEST(RtfWriter, EscapesEachKindOfCharacter) {
    struct Row {
        std::u16string text;
        std::string rtf;
    };
    const Row rows[] = {
        {u"a\\b{c}d", "a\\\\b\\{c\\}d"},
        {u"\\par {\\rtf1 \\'41 \\u123?", "\\\\par \\{\\\\rtf1 \\\\'41 \\\\u123?"},
        {u"a\tb\t1", "a\\tab b\\tab 1"},
        {u"a\x2028"
         u"b",
         "a\\line b"},
        {u"caf\u00e9 \u00a0\u00ff", "caf\\u233\\'e9 \\u160\\'a0\\u255\\'ff"},
        {u"\u20ac\u2019\u0178\u0152", "\\u8364\\'80\\u8217\\'92\\u376\\'9f\\u338\\'8c"},
        {u"\u03b1\u4e2d\uffff", "\\u945?\\u20013?\\u-1?"},
        {u"\U0001F600", "\\u-10179?\\u-8704?"},
        {u"\x0080\x0081\x009f", "\\u128?\\u129?\\u159?"},  // C1 controls, not cp1252
        {u"a\x01\r\n\x0b\x0c\x1f\x7f"
         u"b",
         "ab"},                                 // dropped controls
        {u"x\xd800y\xdc00", "x\\u-3?y\\u-3?"},  // lone surrogates
        {u"\xd83d", "\\u-3?"},                  // cut pair at the end
    };
    for (const Row& row : rows) {
        EXPECT_EQ(body(writeBlocks({row.text})), row.rtf);
    }
}

TEST(RtfWriter, HeaderCarriesTheFormat) {
    CharacterFormat all;
    all.face = "Courier New";
    all.pointSize = 11;
    all.bold = all.italic = all.underline = all.strikeOut = true;
    all.charset = 238;
    all.colour = Rgb{255, 0, 128};
    EXPECT_EQ(writeBlocks({u""}, all),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset238 Courier New;}}\n"
              "{\\colortbl ;\\red255\\green0\\blue128;}\n"
              "{\\*\\generator Glimwick;}\n"
              "\\uc1\\pard\\plain\\f0\\fs22\\b\\i\\ul\\strike\\cf1 }\n");
    EXPECT_EQ(writeBlocks({u""}), kDefaultHeader + "}\n");
}

// n U+FFFD as the font table writes them, and the end of the face.
std::string replacedFace(int n) {
    std::string entry;
    for (int i = 0; i < n; ++i)
        entry += "\\u-3?";
    return entry + ";";
}

TEST(RtfWriter, FaceIsEscapedInTheFontTable) {
    struct Row {
        std::string face;
        std::string entry;
    };
    const Row rows[] = {
        {"Crème", "Cr\\u232\\'e8me;"},
        // Readers end a face at its ';' however it is escaped: it is left out.
        {"A;B{C}\\", "AB\\{C\\}\\\\;"},
        {"\xE5\xAE\x8B\xE4\xBD\x93", "\\u23435?\\u20307?;"},
        {"\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?;"},
        {"\xF4\x8F\xBF\xBF", "\\u-9217?\\u-8193?;"},  // U+10FFFF, the last
        // Ill-formed UTF-8: each maximal bad piece is one U+FFFD (\u-3?).
        {"bad\xFF\xC3", "bad\\u-3?\\u-3?;"},
        {"\x80\xBF", replacedFace(2)},                          // lone continuations
        {"\xC0\xAF\xC1\xBF", replacedFace(4)},                  // overlong leads
        {"\xE0\x80\xAF", replacedFace(3)},                      // overlong, three bytes
        {"\xED\xA0\x80", replacedFace(3)},                      // a surrogate
        {"\xF4\x90\x80\x80", replacedFace(4)},                  // past U+10FFFF
        {"\xF5\x80\xF9\x80\x80\x80\x80\xFC", replacedFace(8)},  // F5-FF start nothing
        {"\xE2\x82x", "\\u-3?x;"},  // cut short: one U+FFFD for both bytes
        {"\xF0\x9F\x98", replacedFace(1)},
    };
    for (const Row& row : rows) {
        CharacterFormat format;
        format.face = row.face;
        const std::string rtf = writeBlocks({u""}, format);
        EXPECT_NE(rtf.find("\\fcharset1 " + row.entry + "}}"), std::string::npos) << rtf;
    }
}

// Printable ASCII, in any order, must read back as itself: no sequence of
// them may turn into a control word, a group or a swallowed delimiter.
TEST(RtfWriter, AnyPrintableAsciiReadsBackUnchanged) {
    std::u16string all;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        all += c;
    const std::u16string tricky[] = {u"\\par", u"{\\rtf1", u"\\'e9", u"\\u123?", u"}",
                                     u" ",     u"\\",      u"\\tab", u"x",       u"1"};
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::u16string> blocks;
        const int count = 1 + int(random() % 4);
        for (int b = 0; b < count; ++b) {
            std::u16string line;
            const int pieces = int(random() % 12);
            for (int p = 0; p < pieces; ++p) {
                if (random() % 2) {
                    line += tricky[random() % std::size(tricky)];
                } else {
                    line += all[random() % all.size()];
                }
            }
            blocks.push_back(line);
        }
        EXPECT_EQ(rtfText(writeBlocks(blocks)), joinLines(blocks));
    }
    EXPECT_EQ(rtfText(writeBlocks({all, all})), all + u'\n' + all);
}

TEST(RtfWriter, NonAsciiReadsBackUnchanged) {
    const std::u16string text = u"é€ÿ ΑΩαω 中文 \U0001F600 \u2019\t\u2028end";
    EXPECT_EQ(rtfText(writeBlocks({text, text})), text + u'\n' + text);
}

TEST(RtfWriter, StreamsInPiecesNoLargerThanItsBuffer) {
    StringSink sink;
    RtfWriter writer(sink, {});
    const std::u16string line(1000, u'\u00e9');  // 9 bytes each once escaped
    std::u16string expected;
    for (int i = 0; i < 100; ++i) {
        writer.paragraph(line);
        expected += line + u'\n';
    }
    // Most of the document has gone to the sink before the end.
    EXPECT_GT(sink.bytes.size(), 800'000u);
    writer.finish(u"\U0001F600");
    expected += u"\U0001F600";
    for (const std::size_t piece : sink.pieces)
        EXPECT_LE(piece, RtfWriter::BufferSize);
    EXPECT_EQ(rtfText(sink.bytes), expected);
}

TEST(RtfWriter, SurrogatePairAcrossTheEndOfAPassStaysWhole) {
    // Text of 10 bytes a character fills the buffer to the brim; a pass over
    // it ends a little before BufferSize / 10 characters, earlier as the
    // header grows. The face's length moves the end of the pass, and the
    // pairs sit at every offset around it.
    constexpr std::size_t escapedEuro = std::string_view("\\u8364\\'80").size();
    constexpr std::size_t brim = RtfWriter::BufferSize / escapedEuro;
    for (std::size_t faceLength = 0; faceLength < 160; faceLength += 10) {
        CharacterFormat format;
        format.face = std::string(faceLength, 'F');
        for (std::size_t lead = brim - 32; lead < brim; ++lead) {
            std::u16string line(lead, u'\u20ac');
            line += u"\U0001F600\U0001F600";
            line += std::u16string(200, u'\u20ac');
            EXPECT_EQ(rtfText(writeBlocks({line, u""}, format)), line + u'\n');
        }
    }
}

class ThrowingSink : public ByteSink {
public:
    void write(std::string_view) override {
        ++calls;
        throw std::runtime_error("disk full");
    }
    int calls = 0;
};

TEST(RtfWriter, SinkFailureSpendsTheWriter) {
    ThrowingSink sink;
    RtfWriter writer(sink, {});
    const std::u16string line(100'000, u'x');
    EXPECT_THROW(writer.paragraph(line), std::runtime_error);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_THROW(writer.paragraph(u"more"), std::logic_error);
    EXPECT_THROW(writer.finish(), std::logic_error);
    EXPECT_EQ(sink.calls, 1);
}

TEST(RtfWriter, NothingAfterFinish) {
    StringSink sink;
    RtfWriter writer(sink, {});
    writer.finish();
    EXPECT_THROW(writer.paragraph(u"late"), std::logic_error);
    EXPECT_EQ(sink.bytes, kDefaultHeader + "}\n");
}

}  // namespace
}  // namespace glimwick
