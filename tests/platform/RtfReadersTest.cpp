// The saved RTF as two independent readers see it: unrtf and LibreOffice.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/RtfFile.h"
#include "support/LibreOffice.h"
#include "support/Run.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

using testing::convertToFlatOdf;
using testing::findProgram;
using testing::OdfDocument;
using testing::readBytes;
using testing::readOdf;
using testing::run;
using testing::TempDir;

// Both tests turn their UTF-16 text into UTF-8 here, so that the comparisons work on byte strings
// that gtest can print in a failure message.
std::string utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            // Each half of a surrogate pair carries ten bits of the value above 0x10000, and ++i
            // uses up the second half. For D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes hold 5 and 6 bits: U+00E9 becomes C3 A9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes hold 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            // Four bytes hold 3, 6, 6 and 6 bits: U+1F600 becomes F0 9F 98 80.
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The 95 characters from the blank to the tilde, in code order. The unrtf test relies on this
// order: a text that starts with blank, exclamation mark, quote and hash marks where the opening
// tags end.
std::u16string printableAscii() {
    std::u16string all;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        all += c;
    return all;
}

// Characters of two, three and four UTF-8 bytes, so every branch of utf8() runs. A character added
// here that unrtf writes as a named entity also needs an entry in kNamed.
const std::u16string kNonAscii =
    u"caf\u00e9 \u20ac \u0391\u03a9\u03b1\u03c9 \U0001F600 \u2019q\u201d";

// Split the way RtfWriter takes its text: lines go to paragraph(), last goes to finish().
struct Document {
    std::vector<std::u16string> lines;  // each ended by a line break
    std::u16string last;                // after the last break
};

struct Case {
    const char* name;
    CharacterFormat format;
};

// The charset is the same for all formats built here; only the startup case keeps the default one
// of CharacterFormat.
CharacterFormat makeFormat(const char* face, int size, bool bold, bool italic, bool underline,
                           bool strikeOut, std::optional<Rgb> colour) {
    CharacterFormat format;
    format.face = face;
    format.pointSize = size;
    format.bold = bold;
    format.italic = italic;
    format.underline = underline;
    format.strikeOut = strikeOut;
    format.charset = AnsiCharset;
    format.colour = colour;
    return format;
}

// The names serve as file stems, so they must differ from each other. Black and no colour are
// separate cases: Rgb{0, 0, 0} must come out as an explicit #000000, while nullopt must leave no
// colour at all.
const Case kCases[] = {
    {"startup", CharacterFormat{}},
    {"all-styles", makeFormat("DejaVu Serif", 13, true, true, true, true, Rgb{200, 16, 32})},
    {"italic-black", makeFormat("Courier New", 11, false, true, false, false, Rgb{0, 0, 0})},
    {"underline", makeFormat("DejaVu Sans", 15, false, false, true, false, std::nullopt)},
    // Readers end a face at ';' however it is escaped: the writer leaves it out.
    {"semicolon-face", makeFormat("Semi;colon Face", 15, false, false, false, false, std::nullopt)},
};

// The face a reader should see: the format's, without its ';'.
std::string faceRead(const CharacterFormat& format) {
    // "Semi;colon Face" is expected as "Semicolon Face"; a face without a semicolon stays as it
    // is.
    std::string face = format.face;
    std::erase(face, ';');
    return face;
}

// Writes dir/name.rtf and returns its path. The LibreOffice test later looks for its converted
// file under the same stem.
std::string save(const TempDir& dir, const std::string& name, const CharacterFormat& format,
                 const Document& document) {
    const std::string path = dir.file(name + ".rtf");
    RtfFile file(path, format);
    file.save([&](RtfWriter& rtf) {
        for (const auto& line : document.lines)
            rtf.paragraph(line);
        // This must be the last call, since a finished writer refuses further paragraphs.
        rtf.finish(document.last);
    });
    return path;
}

std::string hexColour(const Rgb& rgb) {
    // Room for the hash, six hex digits and the closing zero: Rgb{200, 16, 32} gives #c81020.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
    return text;
}

// unrtf --html puts the format in tags before the text, and the text with
// a <br> for each \par. It turns every run of blanks into one space, so the
// lines here hold no tabs, no line separators and compare with runs folded.
std::u16string unrtfText(const std::string& html) {
    // Entities that unrtf may write for the characters of the test document. One that is not
    // listed fails the test by name and reads as a question mark, so the scan goes on.
    static const std::map<std::string, char16_t> kNamed = {
        {"quot", u'"'},       {"amp", u'&'},         {"lt", u'<'},         {"gt", u'>'},
        {"nbsp", u' '},       {"eacute", u'\u00e9'}, {"euro", u'\u20ac'},  {"Alpha", u'\u0391'},
        {"Omega", u'\u03a9'}, {"alpha", u'\u03b1'},  {"omega", u'\u03c9'}, {"rsquo", u'\u2019'},
        {"rdquo", u'\u201d'},
    };
    std::u16string text;
    for (std::size_t i = 0; i < html.size();) {
        if (html.compare(i, 4, "<br>") == 0) {
            text += u'\n';
            i += 4;
        } else if (html[i] == '<') {
            // Any tag other than a br adds no text; the scan resumes behind its closing bracket.
            i = html.find('>', i) + 1;
        } else if (html[i] == '&') {
            const std::size_t end = html.find(';', i);
            const std::string name = html.substr(i + 1, end - i - 1);
            if (name[0] == '#') {
                // A decimal entity yields one UTF-16 unit, so a character above U+FFFF matches
                // only when it arrives as two entities, one for each surrogate.
                text += char16_t(std::stoi(name.substr(1)));
            } else {
                EXPECT_TRUE(kNamed.count(name)) << "unknown entity " << name;
                text += kNamed.count(name) ? kNamed.at(name) : u'?';
            }
            i = end + 1;
        } else {
            // Line ends in the HTML source are layout, not text. Counting them as well as the br
            // tags would add breaks that the document does not have.
            if (html[i] != '\n')
                text += char16_t(static_cast<unsigned char>(html[i]));
            ++i;
        }
    }
    return text;
}

// Drops a blank that follows a blank already kept. A line break ends the run, so "  two  blanks"
// keeps one leading blank and becomes " two blanks".
std::u16string foldBlanks(std::u16string text) {
    std::u16string folded;
    for (const char16_t c : text) {
        if (!(c == u' ' && !folded.empty() && folded.back() == u' '))
            folded += c;
    }
    return folded;
}

// Joins the document in the form unrtfText() returns: a newline after each line and none after the
// last text.
std::u16string documentText(const Document& document) {
    std::u16string text;
    for (const auto& line : document.lines)
        text += line + u'\n';
    return text + document.last;
}

TEST(RtfReaders, UnrtfSeesTheParagraphsAndTheFormat) {
    const std::string unrtf = findProgram("unrtf");
    if (unrtf.empty())
        GTEST_SKIP() << "unrtf is not installed (scripts/setup installs it)";
    TempDir dir;
    const Document document{{printableAscii(), kNonAscii, u"", u"  two  blanks"}, u"last"};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto result = run({unrtf, "--html", save(dir, c.name, c.format, document)});
        ASSERT_EQ(result.status, 0) << result.err;
        // The 6 is the length of the body tag, so the text starts right behind it.
        const std::size_t start = result.out.find("<body>") + 6;
        const std::size_t stop = result.out.find("</body>");
        ASSERT_LT(start, stop);
        const std::string body = result.out.substr(start, stop - start);
        EXPECT_EQ(utf8(unrtfText(body)), utf8(foldBlanks(documentText(document))));

        // The tags that open the body carry the format.
        const std::string opening = body.substr(0, body.find(" !&quot;#"));
        const CharacterFormat& f = c.format;
        EXPECT_NE(opening.find("<font face=\"" + faceRead(f) + "\">"), std::string::npos)
            << opening;
        // unrtf names the sizes of its own table (8 pt is size 1), others in points.
        const std::string size = f.pointSize == 8
                                     ? "<font size=\"1\">"
                                     : "font-size:" + std::to_string(f.pointSize) + "pt";
        EXPECT_NE(opening.find(size), std::string::npos) << opening;
        // Comparing with the flag checks both directions: a style that is off must not show its
        // tag either.
        EXPECT_EQ(opening.find("<b>") != std::string::npos, f.bold) << opening;
        EXPECT_EQ(opening.find("<i>") != std::string::npos, f.italic) << opening;
        EXPECT_EQ(opening.find("<u>") != std::string::npos, f.underline) << opening;
        EXPECT_EQ(opening.find("<s>") != std::string::npos, f.strikeOut) << opening;
        if (f.colour) {
            EXPECT_NE(opening.find("<font color=\"" + hexColour(*f.colour) + "\">"),
                      std::string::npos)
                << opening;
        } else {
            EXPECT_EQ(opening.find("color"), std::string::npos) << opening;
        }
    }
}

// The value of one attribute in a list of them, empty when it is absent.
std::string property(const std::string& properties, const std::string& name) {
    // The blank in front lets the first attribute match like the others, and keeps a name from
    // matching the tail of a longer one.
    const std::string spaced = " " + properties;
    const std::size_t at = spaced.find(" " + name + "=\"");
    if (at == std::string::npos)
        return "";
    // Skips the blank, the name, the equals sign and the opening quote: name.size() + 3
    // characters.
    const std::size_t start = at + name.size() + 3;
    return spaced.substr(start, spaced.find('"', start) - start);
}

TEST(RtfReaders, LibreOfficeSeesTheParagraphsAndTheFormat) {
    const std::string soffice = findProgram("soffice");
    if (soffice.empty())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/setup installs it)";
    TempDir dir;
    const Document document{
        {printableAscii(), kNonAscii, u"", u"  two  blanks\tand a tab", u"a\u2028b"}, u"last"};
    std::vector<std::string> files;
    for (const Case& c : kCases)
        files.push_back(save(dir, c.name, c.format, document));
    // One conversion handles all the files and puts its results in the out folder, one .fodt for
    // each stem.
    const auto result = convertToFlatOdf(soffice, dir, files);
    ASSERT_EQ(result.status, 0) << result.err;

    // Unlike the unrtf test, nothing is folded: double blanks, the tab and the U+2028 must come
    // back exactly.
    std::vector<std::string> expected;
    for (const auto& line : document.lines)
        expected.push_back(utf8(line));
    expected.push_back(utf8(document.last));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string fodt = readBytes(dir.file("out/" + std::string(c.name) + ".fodt"));
        ASSERT_FALSE(fodt.empty());
        const OdfDocument odf = readOdf(fodt);
        EXPECT_EQ(odf.paragraphs, expected);

        const CharacterFormat& f = c.format;
        for (const auto& names : odf.styles) {
            // An empty list would let the loop below pass without checking anything.
            ASSERT_FALSE(names.empty());
            for (const auto& name : names) {
                const std::string& p = odf.properties.at(name);
                // The style names a font declaration, and faces leads from there to the family,
                // which is expected in single quotes.
                EXPECT_EQ(odf.faces.at(property(p, "style:font-name")), "'" + faceRead(f) + "'");
                EXPECT_EQ(property(p, "fo:font-size"), std::to_string(f.pointSize) + "pt");
                // property() gives an empty string for an absent attribute, so a style that is off
                // must not be written at all; an explicit "normal" would fail here.
                EXPECT_EQ(property(p, "fo:font-weight"), f.bold ? "bold" : "");
                EXPECT_EQ(property(p, "fo:font-style"), f.italic ? "italic" : "");
                EXPECT_EQ(property(p, "style:text-underline-style"), f.underline ? "solid" : "");
                EXPECT_EQ(property(p, "style:text-line-through-style"), f.strikeOut ? "solid" : "");
                EXPECT_EQ(property(p, "fo:color"), f.colour ? hexColour(*f.colour) : "");
            }
        }
    }
}

}  // namespace
}  // namespace glimwick
