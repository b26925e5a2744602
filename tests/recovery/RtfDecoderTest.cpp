#include "recovery/rtf/RtfDecoder.h"

#include <gtest/gtest.h>

#include "recovery/DecoderFeed.h"

#include <string>
#include <vector>

namespace {

using glimwick::recovery::LineSink;
using glimwick::recovery::looksLikeRtfBody;
using glimwick::recovery::makeRtfDecoder;
using glimwick::recovery::PartReport;
using glimwick::recovery::PartReporter;
using glimwick::recovery::RtfStart;

using Lines = std::vector<std::string>;
using namespace std::string_literals;

using glimwick::recovery::test::Collector;
using glimwick::recovery::test::Decoded;

// Feeds input in pieces of piece bytes (all at once when 0).
Decoded decode(std::string_view input, std::size_t piece = 0,
               RtfStart start = RtfStart::Signature) {
    return glimwick::recovery::test::decodeInPieces(
        input, piece, [&](Collector& out) { return makeRtfDecoder(out, &out, 1000, 0, start); });
}

struct Case {
    const char* what;
    std::string rtf;
    Lines lines;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.rtf).lines, c.lines);
        // Cut anywhere into pieces, the same lines come.
        EXPECT_EQ(decode(c.rtf, 1).lines, c.lines);
        EXPECT_EQ(decode(c.rtf, 7).lines, c.lines);
    }
}

TEST(RtfDecoder, KeepsTheTextAndLeavesOutWhatIsNot) {
    expectCases({
        {"paragraphs", "{\\rtf1\\ansi Hello world\\par Second}\n", {"Hello world", "Second"}},
        {"tables of the header",
         R"({\rtf1\ansi\deff0{\fonttbl{\f0\froman Times New Roman;}}{\colortbl;\red0\green0\blue0;})"
         R"({\stylesheet{\s0 Normal;}{\*\cs10 Default Paragraph Font;}})"
         R"({\info{\title Secret title}{\author Someone}}{\*\generator Writer;})"
         R"(\pard\plain Body text\par})",
         {"Body text"}},
        {"pictures and objects",
         R"({\rtf1 Before {\*\shppict{\pict\pngblip 89504e470d0a}}{\nonshppict{\pict\wmetafile8 0100}})"
         R"({\object\objemb{\*\objclass Excel.Sheet.8}{\*\objdata 0105}{\result shown result}} after\par})",
         {"Before shown result after"}},
        {"field instruction left out, result kept",
         R"({\rtf1 See {\field{\*\fldinst { HYPERLINK "http://example.com/" }}{\fldrslt {the site}}} now})",
         {"See the site now"}},
        {"list labels left out",
         R"({\rtf1{\listtext\pard\plain \'b7\tab}Item one\par{\pntext\f1 2.\tab}Item two\par})",
         {"Item one", "Item two"}},
        {"headers and footers kept",
         R"({\rtf1{\header\pard Head words\par}{\footer\pard Foot words\par}\pard Body\par})",
         {"Head words", "Foot words", "Body"}},
        {"a footnote follows its paragraph",
         R"({\rtf1 Before{\super\chftn}{\footnote\pard\plain{\super\chftn} Note text\par} after\par Next\par})",
         {"Before after", " Note text", "Next"}},
        {"a comment follows its paragraph",
         R"({\rtf1{\*\atnid AB}{\*\atnauthor Someone}\chatn{\*\annotation{\*\atndate 1}Remark}Text\par})",
         {"Text", "Remark"}},
        {"breaks and tabs",
         R"({\rtf1 A\tab B\line C\cell D\row E\page F\sect G\
H})",
         {"A\tB", "C", "D", "E", "F", "G", "H"}},
        {"special characters",
         R"({\rtf1 a\~b\-c\_d \emdash \endash \lquote q\rquote  \ldblquote w\rdblquote  \bullet  \{\}\\})",
         {"a\u00a0bc\u2011d \u2014\u2013\u2018q\u2019 \u201cw\u201d \u2022 {}\\"}},
        {"hidden text left out",
         R"({\rtf1 shown {\v hidden words} too\v  gone\v0  back})",
         {"shown  too back"}},
        {"the Unicode twin of \\upr",
         R"({\rtf1{\upr{\f1 ansi twin}{\*\ud{unicode twin}}}\par})",
         {"unicode twin"}},
        {"unknown ignorable destinations left out",
         R"({\rtf1 a{\*\somethingnew junk data}b})",
         {"ab"}},
        {"binary data passed over", "{\\rtf1 x{\\pict\\bin6 }{\\}{a} y}", {"x y"}},
        {"as TextEdit writes it",
         "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2580\n\\cocoatextscaling0\\cocoaplatform0"
         "{\\fonttbl\\f0\\fswiss\\fcharset0 "
         "Helvetica;}\n{\\colortbl;\\red255\\green255\\blue255;}\n"
         "{\\*\\expandedcolortbl;;}\n\\paperw11900\\paperh16840\\margl1440\\margr1440\n"
         "\\pard\\tx566\\tx1133\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf0 "
         "Caf\\'e9 line one\\\nline two\\\n}",
         {"Caf\u00e9 line one", "line two"}},
        {"as WordPad writes it",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil"
         "\\fcharset0 Calibri;}}\r\n{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
         "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 Hello WordPad\\par\r\n}\r\n\0",
         {"Hello WordPad"}},
        {"line ends in the source are not text", "{\\rtf1 one\r\ntwo\nthree}", {"onetwothree"}},
    });
}

// The parts of a document as Word writes it, each kind once.
TEST(RtfDecoder, ReadsADocumentAsWordWritesIt) {
    const std::string rtf =
        R"({\rtf1\adeflang1025\ansi\ansicpg1252\uc1\adeff31507\deff0\stshfdbch31505\deflang1033)"
        R"({\fonttbl{\f0\fbidi \froman\fcharset0\fprq2{\*\panose 02020603050405020304}Times New Roman;})"
        R"({\f1\fbidi \fswiss\fcharset0\fprq2{\*\panose 020b0604020202020204}Arial;})"
        R"({\f39\fbidi \froman\fcharset238\fprq2 Times New Roman CE;}})"
        R"({\colortbl;\red0\green0\blue0;}{\*\defchp \f31506\fs22 }{\*\defpap \ql \li0\ri0\sa160 })"
        R"({\stylesheet{\ql \li0\ri0\widctlpar\wrapdefault \rtlch\fcs1 \af31507 \ltrch\fcs0 )"
        R"(\f31506\fs22 \snext0 \sqformat \spriority0 Normal;}{\*\cs10 \additive \ssemihidden )"
        R"(Default Paragraph Font;}{\*\ts11\tsrowd\trftsWidthB3 \snext11 \ssemihidden Normal Table;})"
        R"({\*\latentstyles\lsdstimax376\lsdlockeddef0{\lsdlockedexcept \lsdqformat1 \lsdpriority0 )"
        R"(\lsdlocked0 Normal;\lsdqformat1 \lsdpriority9 \lsdlocked0 heading 1;}}})"
        R"({\*\listtable{\list\listtemplateid1{\listlevel\levelnfc23{\leveltext\leveltemplateid67698689)"
        R"(\'01\u-3913 ?;}{\levelnumbers;}\f3\fi-360\li720 }{\listname ;}\listid1}})"
        R"({\*\listoverridetable{\listoverride\listid1\listoverridecount0\ls1}})"
        R"({\*\rsidtbl \rsid123\rsid456}{\mmathPr\mmathFont34\mbrkBin0})"
        R"({\info{\title Title words}{\author Author Name}{\operator Operator Name})"
        R"({\creatim\yr2024\mo1\dy2\hr3\min4}{\version2}{\*\company Company Name}})"
        R"({\*\xmlnstbl {\xmlns1 http://schemas.microsoft.com/office/word/2003/wordml}})"
        R"(\paperw12240\paperh15840\margl1440\sectd \ltrsect\linex0\sectdefaultcl)"
        R"({\*\pnseclvl1\pnucrm\pnstart1\pnindent720\pnhang {\pntxta .}})"
        R"({\headerr \ltrpar \pard\plain \ltrpar\s15\ql {\rtlch\fcs1 \af0 \ltrch\fcs0 \insrsid123 )"
        R"(Running head\par }})"
        R"({\*\ftnsep \ltrpar \pard\plain \ltrpar\ql {\rtlch\fcs1 \af0 \ltrch\fcs0 \chftnsep \par }})"
        R"(\pard\plain \ltrpar\ql \li0\ri0\widctlpar {\rtlch\fcs1 \af0 \ltrch\fcs0 \insrsid123 )"
        R"(Body with a bookmark}{\*\bkmkstart _GoBack}{\*\bkmkend _GoBack}{\rtlch\fcs1 \af0 )"
        R"(\ltrch\fcs0 \cs16\super\insrsid123 \chftn {\footnote \ltrpar \pard\plain \ltrpar\s17 )"
        R"({\rtlch\fcs1 \af0 \ltrch\fcs0 \cs16\super\insrsid123 \chftn }{\rtlch\fcs1 \af0 \ltrch\fcs0 )"
        R"(\insrsid123  Footnote body\par }}}{\rtlch\fcs1 \af0 \ltrch\fcs0 \insrsid123  and more.\par })"
        R"({\listtext\pard\plain\ltrpar \rtlch\fcs1 \af0 \ltrch\fcs0 \f3\insrsid123 \loch\af3\hich\af3)"
        R"(\dbch\af0\insrsid123 \'b7\tab}\pard\plain \ltrpar\s34\ql \fi-360\li720\ls1 {\rtlch\fcs1 \af0 )"
        R"(\ltrch\fcs0 \insrsid123 List entry\par }\pard\plain {\field{\*\fldinst {\rtlch\fcs1 \af0 )"
        R"(\ltrch\fcs0 \insrsid123  FORMTEXT }{\rtlch\fcs1 \af0 \ltrch\fcs0 \insrsid123 {\*\datafield )"
        R"(800100000000000007546578743100}{\*\formfield{\fftype0\ffownhelp{\*\ffname Text1}}}}})"
        R"({\fldrslt {\rtlch\fcs1 \af0 \ltrch\fcs0 \noproof\insrsid123 Field result}}}\par )"
        R"({\shp{\*\shpinst\shpleft0\shptop0{\sp{\sn shapeType}{\sv 202}}{\sp{\sn fFilled}{\sv 0}})"
        R"({\shptxt \ltrpar \pard\plain \ltrpar\ql {\rtlch\fcs1 \af0 \ltrch\fcs0 \insrsid123 )"
        R"(Text box words\par }}}{\shprslt{\*\do\dobxcolumn{\dptxbx{\dptxbxtext\pard )"
        R"(Text box words\par }}}}})"
        R"({\*\themedata 504b030414000600080000002100e9de0fbfff0000001c020000130000005b436f6e74656e74})"
        R"({\*\colorschememapping 3c3f786d6c2076657273696f6e3d22312e30})"
        R"({\*\latentstyles\lsdstimax371 {\lsdlockedexcept Normal;heading 1;}})"
        R"({\*\datastore 01050000020000001800000}})";
    EXPECT_EQ(decode(rtf).lines,
              (Lines{"Running head", "Body with a bookmark and more.", " Footnote body",
                     "List entry", "Field result", "Text box words"}));
}

TEST(RtfDecoder, DecodesCharactersThroughCodePagesAndUnicode) {
    expectCases({
        {"Windows-1252 by default",
         R"({\rtf1 caf\'e9 \'80 \'93q\'94})",
         {"caf\u00e9 \u20ac \u201cq\u201d"}},
        {"the document's code page",
         R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})",
         {"\u041f\u0440\u0438\u0432\u0435\u0442"}},
        {"Central European",
         R"({\rtf1\ansi\ansicpg1250 Za\'bf\'f3\'b3\'e6})",
         {"Za\u017c\u00f3\u0142\u0107"}},
        {"a font's character set",
         R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0 Arial;}{\f1\fcharset161 Arial Greek;}{\f2\fcharset162 Arial Tur;}})"
         R"(\f1 \'e1\'e2\'e3 {\f2 \'f0}\'e1 \f0 \'e1\plain\f1 \'e1\plain  \'e1})",
         {"\u03b1\u03b2\u03b3 \u011f\u03b1 \u00e1\u03b1 \u00e1"}},
        {"Baltic and Turkish pages",
         R"({\rtf1\ansi\ansicpg1257 \'e0 {\fonttbl{\f3\fcharset162 T;}}\f3 \'fd})",
         {"\u0105 \u0131"}},
        {"Unicode with its fallback",
         R"({\rtf1 \u8364? {\uc2\u8364\'80\'80}x\u233\'e9})",
         {"\u20ac \u20acx\u00e9"}},
        {"control characters stand for no text", R"({\rtf1 a\u10?b\u13?c\u9?d})", {"abc\td"}},
        {"\\uc scoped by groups", R"({\rtf1\uc2{\uc0\u8364}\u8364??z})", {"\u20ac\u20acz"}},
        {"negative values and surrogate pairs",
         R"({\rtf1 \u-4064?\u-10179?\u-8536?})",
         {"\uf020\U0001f6a8"}},
        {"an unknown double-byte page loses only its words",
         R"({\rtf1\ansi\ansicpg932 ok \'82\'a0 ok})",
         {"ok  ok"}},
    });
}

TEST(RtfDecoder, SurvivesDamage) {
    expectCases({
        {"cut: every paragraph before the cut, no half word",
         R"({\rtf1 First para\par Second para\par Thi)",
         {"First para", "Second para"}},
        {"cut inside an escape", R"({\rtf1 Whole words caf\')", {"Whole words "}},
        {"a table that never ends gives way to the body",
         R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Times;}{\colortbl;}\pard Body one\par Body two\par})",
         {"Body one", "Body two"}},
        {"lost bytes from a table into the body: the rest of the paragraph comes back",
         std::string(R"({\rtf1{\stylesheet{\s0 Normal;}{\s1 Hea)") + std::string(64, '\0') +
             R"(ing rest of a paragraph.}\par Next\par})",
         {" rest of a paragraph.", "Next"}},
        {"a picture that never ends gives way at the next paragraph",
         R"({\rtf1 Start\par{\*\shppict{\pict 0a0b0c{\nonshppict{\pict 0d}}\pard Body\par})",
         {"Start", "Body"}},
        {"page styles that never end give way to the body once it shows",
         R"({\rtf1{\*\pgdsctbl{\pgdsc0{\header\pard Head\par}\pard )" + std::string(300, 'a') +
             R"(\par\pard )" + std::string(400, 'b') + R"(\par\pard Last\par})",
         {"Head", std::string(300, 'a'), std::string(400, 'b'), "Last"}},
        {"page styles that end are not text",
         R"({\rtf1{\*\pgdsctbl{\pgdsc0{\header\pard Head\par}Default Page Style;}}\pard Body\par})",
         {"Body"}},
        {"a field instruction that never ends",
         R"({\rtf1 Text {\field{\*\fldinst HYPERLINK x\par More\par})",
         {"Text ", "More"}},
        {"a stray closing brace is not the end",
         R"({\rtf1\pard One\par}\pard Two\par{\b Three}\par})",
         {"One", "Two", "Three"}},
        {"style names after a lost opening brace",
         R"({\rtf1{\stylesheet{\s0 Normal;}\s1 Heading;}{\s2 Title;}}\pard Body\par})",
         {"Body"}},
        {"lost bytes take their words",
         std::string("{\\rtf1 good words\\par bro\0\0\0ken here\\par}", 41),
         {"good words", " here"}},
        {"raw 8-bit bytes are damage", "{\\rtf1 fine w\xf6rd fine}", {"fine  fine"}},
        {"deep nesting",
         "{\\rtf1 " + std::string(1000, '{') + "deep" + std::string(1000, '}') + " end\\par}",
         {"deep end"}},
    });
}

TEST(RtfDecoder, EndsAtTheBraceThatClosesTheDocument) {
    struct Ending {
        std::string input;
        std::size_t taken;
        Lines lines;
    };
    const Ending endings[] = {
        {"{\\rtf1 A}\0\0\0\0"s, 9, {"A"}},
        {"{\\rtf1 A}{\\rtf1 B}", 9, {"A"}},
        {"{\\rtf1 A}\r\nnot rtf at all\0"s, 9, {"A"}},
        {"{\\rtf1 A}", 9, {"A"}},
        {"{\\rtf1 A}\\par B}", 16, {"A", "B"}},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.input);
        for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(5)}) {
            const Decoded decoded = decode(e.input, piece);
            EXPECT_EQ(decoded.lines, e.lines);
            // Fed in small pieces, the few bytes read for the verdict on
            // the brace may have been taken already.
            if (piece == 0) {
                EXPECT_EQ(decoded.taken, e.taken);
            } else {
                EXPECT_GE(decoded.taken, e.taken);
                EXPECT_LE(decoded.taken, e.taken + 48);
            }
        }
    }
}

TEST(RtfDecoder, StopsWhereTheNeighbourOfACutDocumentBegins) {
    // A cut document followed by other bytes, as in a disk image: binary
    // data without a brace in it, which would otherwise read as text.
    const std::string document = R"({\rtf1\pard Kept words\par Cut her)";
    std::string neighbour;
    unsigned seed = 1;
    while (neighbour.size() < 100000) {
        seed = seed * 1103515245u + 12345u;
        const char c = char(seed >> 24);
        if (c != '{' && c != '}' && c != '\\')
            neighbour.push_back(c);
    }
    for (const std::size_t piece : {std::size_t(0), std::size_t(1000)}) {
        const Decoded decoded = decode(document + neighbour, piece);
        ASSERT_FALSE(decoded.lines.empty());
        EXPECT_EQ(decoded.lines[0], "Kept words");
        EXPECT_LT(decoded.taken, document.size() + 2 * 4096);
        ASSERT_EQ(decoded.reports.size(), 1u);
        EXPECT_NE(decoded.reports[0].note.find("not RTF"), std::string::npos);
    }
}

TEST(RtfDecoder, StartsMidwayWhenTheStartIsLost) {
    const std::string rest =
        R"(ont;}{\f1 Times;}}{\stylesheet{\s0 Normal;}{\s1 Heading 1;}}{\info{\title T}})"
        R"(\pard\plain Text here\par More text\par})";
    EXPECT_EQ(decode(rest, 0, RtfStart::Midway).lines, (Lines{"Text here", "More text"}));
    EXPECT_EQ(decode(rest, 3, RtfStart::Midway).lines, (Lines{"Text here", "More text"}));
}

TEST(RtfDecoder, ReportsThePartWholeOrDamaged) {
    const Decoded whole = decode(R"({\rtf1 Fine\par})");
    ASSERT_EQ(whole.reports.size(), 1u);
    EXPECT_EQ(whole.reports[0].kind, "rtf");
    EXPECT_EQ(whole.reports[0].offset, 1000u);
    EXPECT_EQ(whole.reports[0].bytesRead, 16u);
    EXPECT_EQ(whole.reports[0].bytesProduced, 5u);
    EXPECT_TRUE(whole.reports[0].whole);

    const Decoded cut = decode(R"({\rtf1 Fine\par Cut)");
    ASSERT_EQ(cut.reports.size(), 1u);
    EXPECT_FALSE(cut.reports[0].whole);
    EXPECT_NE(cut.reports[0].note.find("cut short"), std::string::npos);
}

TEST(RtfDecoder, TellsAnRtfBodyFromOtherBytes) {
    EXPECT_TRUE(looksLikeRtfBody(
        R"(\ltrch\fcs0 \insrsid123 quick brown fox}{\rtlch\fcs1 \af0 \ltrch\fcs0 \insrsid123 \par }\pard \ltrpar\ql \li0\ri0\widctlpar)"));
    EXPECT_FALSE(looksLikeRtfBody("Plain prose with a back\\slash or two, written by a person."));
    EXPECT_FALSE(looksLikeRtfBody("\\par\\pard\\par\\f0\\fs20\\b\\i\\ul\\par\0\x90"s));
}

}  // namespace
