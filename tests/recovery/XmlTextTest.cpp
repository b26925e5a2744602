#include "recovery/XmlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glimwick::recovery::LineSink;
using glimwick::recovery::XmlText;
using Lines = std::vector<std::string>;

struct Collect : LineSink {
    Lines lines;
    // Makes its own string from the view, so the lines outlast the call.
    void line(std::string_view utf8) override { lines.emplace_back(utf8); }
};

// The lines of xml handed over in pieces of the given size (all at once: 0).
Lines textOf(std::string_view xml, std::size_t piece = 0) {
    Collect sink;
    XmlText text(sink);
    if (piece == 0)
        piece = xml.size();
    // Stops feeding once the parser says the document has ended. Empty input leaves piece at zero,
    // but the loop is then not entered, so it cannot spin.
    for (std::size_t at = 0; at < xml.size() && !text.ended(); at += piece)
        text.take(xml.substr(at, piece));
    text.end(false);
    return sink.lines;
}

std::string body(std::string_view inner) {
    return "<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"x\">\n  <w:body>\n" +
           std::string(inner) + "\n  </w:body>\n</w:document>";
}

TEST(XmlText, TextNodesBecomeLinesWhateverTheMarkupAround) {
    struct Case {
        const char* what;
        std::string xml;
        Lines lines;
    };
    // Some rows hold finer rules. The inner </style> must not end the skipping, so y is dropped
    // too. An unknown entity such as &bogus; gives nothing. A word touching a malformed sequence
    // goes, but the spaces around it stay, hence three in a row before "end".
    const Case cases[] = {
        {"spaces collapse", body("<w:p>  one   two \n\t three  </w:p>"), {"one two three"}},
        {"runs join",
         body("<w:p><w:r><w:t>hal</w:t></w:r><w:r><w:t>ves</w:t></w:r></w:p>"),
         {"halves"}},
        {"a space between runs",
         body("<w:p><w:r><w:t>two </w:t></w:r><w:r><w:t xml:space=\"preserve\"> words</w:t>"
              "</w:r></w:p>"),
         {"two words"}},
        {"quoted '>' and '/' inside tags",
         body("<w:p a=\"x > y\" b='/'><w:t c=\"/>\">kept</w:t></w:p>"),
         {"kept"}},
        {"tabs, breaks and spaces",
         body("<w:p>a<w:tab/>b<w:br/>c<text:s/>d<text:line-break />e</w:p>"),
         {"a\tb", "c d", "e"}},
        {"skipped elements, nested",
         body("<w:p>before<w:del><w:delText>gone</w:delText></w:del><style><style>x</style>"
              "y</style>after</w:p>"),
         {"beforeafter"}},
        {"entities and references",
         body("<w:p>Fish &amp; chips &#233;t&#xE9; &lt;tag&gt; &nbsp;&bogus; end</w:p>"),
         {"Fish & chips \xc3\xa9t\xc3\xa9 <tag> \xc2\xa0 end"}},
        {"characters beyond ASCII",
         body("<w:p>Gr\xc3\xbc\xc3\x9f"
              "e \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 \xe2\x82\xac \xf0\x9f\x8c\x8d</w:p>"),
         {"Gr\xc3\xbc\xc3\x9f"
          "e \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 \xe2\x82\xac \xf0\x9f\x8c\x8d"}},
        {"a malformed character leaves its word out",
         body("<w:p>good bad\xc3(word \xed\xa0\x80surrogate \xe0\x80\x80over end</w:p>"),
         {"good (word   end"}},
        {"comments, CDATA and instructions",
         body("<w:p>a<!-- <w:p>not</w:p> -->b<![CDATA[<c> & d]]><?pi x?>e</w:p>"),
         {"ab<c> & de"}},
        {"a stray '<' in text", body("<w:p>1 < 2</w:p>"), {"1 < 2"}},
        {"damaged end tags do not end the document",
         body("<w:p>one</w:p></w:x</></w:y</></w:z></w:q><w:p>two</w:p>"),
         {"one", "two"}},
        {"a control byte ends the document",
         body("<w:p>first</w:p>") + std::string("\x01<w:p>after</w:p>"),
         {"first"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(c.xml), c.lines) << c.what;
}

TEST(XmlText, TheCutIntoPiecesChangesNothing) {
    std::string inner;
    for (int i = 0; i < 30; ++i)
        inner +=
            "<w:p w:rsidR=\"00A1\"><w:pPr><w:pStyle w:val=\"Body\"/></w:pPr><w:r><w:t "
            "xml:space=\"preserve\">Line " +
            std::to_string(i) +
            "  of  caf\xc3\xa9 &amp; cr\xc3\xa8me </w:t></w:r><w:r><w:tab/><w:t>tail"
            "</w:t></w:r><!-- c --></w:p>\n    ";
    const std::string xml = body(inner);
    const Lines whole = textOf(xml);
    // Must stop the test on failure, since the next check indexes whole[3]. That line also shows
    // the space before the tab being dropped.
    ASSERT_EQ(whole.size(), 30u);
    EXPECT_EQ(whole[3], "Line 3 of caf\xc3\xa9 & cr\xc3\xa8me\ttail");
    // Size 1 puts a cut at every byte, including inside tags, entities and the two-byte é. Each
    // paragraph is longer than 89 bytes, so even the largest size cuts into every one.
    for (std::size_t piece = 1; piece < 90; ++piece)
        EXPECT_EQ(textOf(xml, piece), whole) << piece;
}

// Lost bytes (a stretch of output a damaged stream could not make) leave out
// the words they touch. Lost inside a tag, they may have held its end and
// text after it; lost in text, the start of a tag: what follows is held
// until a '<' shows it text or a '>' shows it the rest of the tag (from the
// last bytes lost on the way, unless attributes show it began before them),
// never read as markup or as attributes.
TEST(XmlText, LostBytesLeaveOutTheWordsTheyTouchAndNoMarkup) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // lost bytes between each two
        Lines lines;                      // white space squeezed
    };
    const Case cases[] = {
        {"in text", {"<w:p>alpha be", "ta gamma</w:p><w:p>next</w:p>"}, {"alpha gamma", "next"}},
        {"in an attribute, the tag's rest after",
         {"<w:p w:a=\"para", "1\"><w:r w:b=\"s\">after the loss</w:r></w:p><w:p>next</w:p>"},
         {"the loss", "next"}},
        {"from a tag into text",
         {"<w:p><w:r w:b=\"s", "ost words here</w:r></w:p><w:p>next</w:p>"},
         {"words here", "next"}},
        {"twice inside one tag",
         {"<w:p><w:r w:a=\"a", "b\" w:c=\"", "n\">kept words</w:r></w:p><w:p>next</w:p>"},
         {"words", "next"}},
        // A tag need not part words: the word right after one whose start
        // was lost touches the loss too.
        {"from text into a tag",
         {"<w:p>alpha be", " class=\"para1\">gamma delta</w:p>"},
         {"alpha delta"}},
        {"in text, and again where a tag began",
         {"<w:p>alpha be", "ta gamma epsilon", "/w:t>delta kept</w:p>"},
         {"alpha gamma kept"}},
        {"in text, and again inside a tag after attributes",
         {"<w:p>alpha be", "ta:type=\"x", "\"/>delta kept</w:p>"},
         {"alpha kept"}},
    };
    for (const Case& c : cases) {
        Collect sink;
        XmlText text(sink);
        text.take(body("").substr(0, body("").find("\n  </w:body>")));
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            if (i > 0)
                text.unknown(7);
            text.take(c.pieces[i]);
        }
        text.take("</w:body></w:document>");
        text.end(false);
        Lines squeezed;
        for (const std::string& line : sink.lines) {
            std::string s;
            for (const char ch : line) {
                if (ch != ' ' || (!s.empty() && s.back() != ' '))
                    s += ch;
            }
            if (!s.empty() && s.back() == ' ')
                s.pop_back();
            squeezed.push_back(s);
        }
        EXPECT_EQ(squeezed, c.lines) << c.what;
    }
}

}  // namespace
