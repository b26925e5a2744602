// The saved RTF as two independent readers see it: unrtf and LibreOffice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/RtfFile.h"
#include "support/Run.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

using testing::readBytes;
using testing::run;
using testing::TempDir;

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

std::string utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string printableAscii() {
    std::u16string all;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        all += c;
    return all;
}

const std::u16string kNonAscii =
    u"caf\u00e9 \u20ac \u0391\u03a9\u03b1\u03c9 \U0001F600 \u2019q\u201d";

struct Document {
    std::vector<std::u16string> lines;  // each ended by a line break
    std::u16string last;                // after the last break
};

struct Case {
    const char* name;
    CharacterFormat format;
};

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
    std::string face = format.face;
    std::erase(face, ';');
    return face;
}

std::string save(const TempDir& dir, const std::string& name, const CharacterFormat& format,
                 const Document& document) {
    const std::string path = dir.file(name + ".rtf");
    RtfFile file(path, format);
    file.save([&](RtfWriter& rtf) {
        for (const auto& line : document.lines)
            rtf.paragraph(line);
        rtf.finish(document.last);
    });
    return path;
}

std::string hexColour(const Rgb& rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
    return text;
}

// unrtf --html puts the format in tags before the text, and the text with
// a <br> for each \par. It turns every run of blanks into one space, so the
// lines here hold no tabs, no line separators and compare with runs folded.
std::u16string unrtfText(const std::string& html) {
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
            i = html.find('>', i) + 1;
        } else if (html[i] == '&') {
            const std::size_t end = html.find(';', i);
            const std::string name = html.substr(i + 1, end - i - 1);
            if (name[0] == '#') {
                text += char16_t(std::stoi(name.substr(1)));
            } else {
                EXPECT_TRUE(kNamed.count(name)) << "unknown entity " << name;
                text += kNamed.count(name) ? kNamed.at(name) : u'?';
            }
            i = end + 1;
        } else {
            if (html[i] != '\n')
                text += char16_t(static_cast<unsigned char>(html[i]));
            ++i;
        }
    }
    return text;
}

std::u16string foldBlanks(std::u16string text) {
    std::u16string folded;
    for (const char16_t c : text) {
        if (!(c == u' ' && !folded.empty() && folded.back() == u' '))
            folded += c;
    }
    return folded;
}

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

// LibreOffice's flat ODF: one <text:p> a line, blanks as <text:s/>, the
// format in automatic styles, the face in the font declarations.
struct OdfDocument {
    std::vector<std::string> paragraphs;  // the text, UTF-8
    std::vector<std::vector<std::string>> styles;
    std::map<std::string, std::string> properties;  // style -> text properties
    std::map<std::string, std::string> faces;       // font name -> family
};

std::string decodeXml(std::string text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : kEntities) {
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) {
            text.replace(at, std::strlen(entity), character);
        }
    }
    return text;
}

std::string paragraphText(const std::string& xml) {
    static const std::regex kMarkup(
        R"re(<text:s text:c="(\d+)"/>|<text:s/>|<text:tab/>|<text:line-break/>|<[^>]*>)re");
    std::string text;
    std::size_t at = 0;
    for (std::sregex_iterator m(xml.begin(), xml.end(), kMarkup), end; m != end; ++m) {
        text += decodeXml(xml.substr(at, m->position() - at));
        at = m->position() + m->length();
        const std::string tag = m->str();
        if (tag.rfind("<text:s ", 0) == 0)
            text += std::string(std::stoi((*m)[1]), ' ');
        if (tag == "<text:s/>")
            text += ' ';
        if (tag == "<text:tab/>")
            text += '\t';
        if (tag == "<text:line-break/>")
            text += utf8(u"\u2028");
    }
    return text + decodeXml(xml.substr(at));
}

OdfDocument readOdf(const std::string& fodt) {
    OdfDocument odf;
    static const std::regex kStyle(
        R"re(<style:style style:name="([^"]+)"[^>]*>\s*<style:text-properties ([^>]*)/>)re");
    for (std::sregex_iterator m(fodt.begin(), fodt.end(), kStyle), end; m != end; ++m) {
        odf.properties[(*m)[1]] = (*m)[2];
    }
    static const std::regex kFace(
        R"re(<style:font-face style:name="([^"]+)" svg:font-family="([^"]+)")re");
    for (std::sregex_iterator m(fodt.begin(), fodt.end(), kFace), end; m != end; ++m) {
        odf.faces[(*m)[1]] = decodeXml((*m)[2]);
    }
    const std::string body = fodt.substr(fodt.find("<office:text"));
    static const std::regex kParagraph(R"re(<text:p ([^>]*?)(/>|>(.*?)</text:p>))re");
    static const std::regex kStyleName(R"re(text:style-name="([^"]+)")re");
    for (std::sregex_iterator m(body.begin(), body.end(), kParagraph), end; m != end; ++m) {
        odf.paragraphs.push_back(paragraphText((*m)[3]));
        const std::string markup = m->str();
        std::vector<std::string> names;
        for (std::sregex_iterator n(markup.begin(), markup.end(), kStyleName), none; n != none;
             ++n) {
            if ((*n)[1] != "Standard")
                names.push_back((*n)[1]);
        }
        odf.styles.push_back(names);
    }
    return odf;
}

// The value of one attribute in a list of them, empty when it is absent.
std::string property(const std::string& properties, const std::string& name) {
    const std::string spaced = " " + properties;
    const std::size_t at = spaced.find(" " + name + "=\"");
    if (at == std::string::npos)
        return "";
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
    std::vector<std::string> argv = {
        soffice,        "-env:UserInstallation=file://" + dir.file("profile"),
        "--headless",   "--convert-to",
        "fodt",         "--outdir",
        dir.file("out")};
    for (const Case& c : kCases)
        argv.push_back(save(dir, c.name, c.format, document));
    const auto result = run(argv);
    ASSERT_EQ(result.status, 0) << result.err;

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
            ASSERT_FALSE(names.empty());
            for (const auto& name : names) {
                const std::string& p = odf.properties.at(name);
                EXPECT_EQ(odf.faces.at(property(p, "style:font-name")), "'" + faceRead(f) + "'");
                EXPECT_EQ(property(p, "fo:font-size"), std::to_string(f.pointSize) + "pt");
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
