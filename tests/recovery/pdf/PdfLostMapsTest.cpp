// Text whose fonts' maps from codes to characters are lost: matched to the
// maps that survive, or solved from the statistics of the text itself.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "PdfTestSupport.h"

namespace {

using namespace glimwick::recovery::testing;

// The folder comes from a macro set at compile time, so the tests find their files from any
// working directory.
std::string fixture(const std::string& name) {
    return std::string(GLIMWICK_RECOVERY_FIXTURES) + "/" + name;
}

// The loop has no increment of its own: nextUtf8 moves i past the character it reads. Counting in
// characters rather than bytes is what lets layOut measure its lines, and gives each character one
// code in the font.
std::u32string utf32(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();)
        out.push_back(glimwick::recovery::nextUtf8(s, i));
    return out;
}

// Lines of at most 80 characters, one TJ each, as a page's content; long
// paragraphs become several pages.
std::vector<std::string> layOut(const std::string& text, SubsetFont& font, const char* name) {
    // One page exists from the start, so put can append to pages.back() at once.
    std::vector<std::string> pages(1);
    int y = 780;
    // Lines stand 14 apart from 780 down, and a new page begins once y falls below 60. The 52nd
    // line lands at 780 - 51 * 14 = 66 and still fits; the next would be at 52 and opens a page.
    auto put = [&](const std::u32string& line) {
        if (y < 60) {
            pages.emplace_back();
            y = 780;
        }
        // show() gives a code to each character it meets for the first time, so laying out the
        // text also fills the font. Its toUnicode() is complete only after all the text has been
        // laid out.
        pages.back() += "BT /" + std::string(name) + " 11 Tf 56 " + std::to_string(y) + " Td [" +
                        font.show(line) + "]TJ ET\n";
        y -= 14;
    };
    std::u32string line;
    const std::u32string all = utf32(text);
    std::u32string word;
    // The loop runs one step past the end and takes that step as a newline, which flushes the last
    // word and line of a text that doesn't end in one.
    for (std::size_t i = 0; i <= all.size(); ++i) {
        const char32_t c = i < all.size() ? all[i] : U'\n';
        if (c != U' ' && c != U'\n') {
            word.push_back(c);
            continue;
        }
        // The line already holds the blank after each of its words, but the blank to follow this
        // word isn't counted. A line of 75 takes a word of 5, and is then shown with 81
        // characters, the last one a blank.
        if (line.size() + word.size() > 80) {
            put(line);
            line.clear();
        }
        // The blank is shown as a character like the others, so it takes a code in the font too
        // and the word breaks are as lost as the letters when the map is gone.
        line += word + U" ";
        word.clear();
        if (c == U'\n') {
            put(line);
            line.clear();
        }
    }
    return pages;
}

// A PDF in LibreOffice's order: the pages' content first, then the fonts,
// then the resources and the page objects. The ToUnicode maps come with
// their fonts, or (mapsFirst) all of them before the fonts' dictionaries.
// Returns the file and where its parts begin.
struct Written {
    std::string file;
    // Offsets into file, each at the first digit of an object's number. A prefix of file up to one
    // of them ends just after the endobj of the object before.
    std::size_t fontsStart = 0;
    std::size_t dictsStart = 0;
    std::size_t pagesStart = 0;
};

// Each pair is a font's BaseFont name and the text shown in it; the texts get the resource names
// F1, F2 and so on in order. The tests cut the result at one of the returned offsets to lose
// everything written from there on.
Written writeLikeLibreOffice(const std::vector<std::pair<std::string, std::string>>& texts,
                             bool mapsFirst = false) {
    PdfBuilder pdf;
    // One font for each text, at the same index. The codes are numbered separately in each, so the
    // same code usually means different characters in F1 and F2.
    std::vector<SubsetFont> fonts(texts.size());
    std::vector<int> contents;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string name = std::string("F").append(std::to_string(i + 1));
        for (const std::string& page : layOut(texts[i].second, fonts[i], name.c_str()))
            contents.push_back(pdf.addStream("", page));
    }
    std::vector<int> maps;
    for (std::size_t i = 0; i < texts.size(); ++i)
        maps.push_back(mapsFirst ? pdf.addStream("", fonts[i].toUnicode()) : 0);
    // This object stays null and only marks a place. With mapsFirst it stands between the last map
    // and the first dictionary; otherwise it directly follows the page contents, and fontsStart
    // and dictsStart are the same offset.
    const int firstDict = pdf.reserve();
    std::string fontDict = "<<";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!mapsFirst)
            maps[i] = pdf.addStream("", fonts[i].toUnicode());
        std::string dict = "<</Type/Font/Subtype/TrueType/BaseFont/";
        dict.append(texts[i].first).append("/ToUnicode ").append(std::to_string(maps[i]));
        const int font = pdf.add(dict.append(" 0 R>>"));
        fontDict.append("/F").append(std::to_string(i + 1)).append(" ");
        fontDict.append(std::to_string(font)).append(" 0 R");
    }
    // All pages share this one object, the only place that ties the names F1, F2 to font objects.
    // The first two closing brackets end the font dictionary, the others the resources.
    const int resources = pdf.add("<</Font " + fontDict + ">>>>");
    // The pages name the tree as their parent and the tree lists the pages, so its number is
    // reserved first and its body set once the kids are known.
    const int tree = pdf.reserve();
    std::string kids;
    for (const int c : contents) {
        kids += std::to_string(pdf.add("<</Type/Page/Parent " + std::to_string(tree) +
                                       " 0 R/Resources " + std::to_string(resources) +
                                       " 0 R/Contents " + std::to_string(c) + " 0 R>>")) +
                " 0 R ";
    }
    pdf.set(tree,
            "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(contents.size()) + ">>");
    Written w;
    w.file = pdf.build(pdf.add("<</Type/Catalog/Pages " + std::to_string(tree) + " 0 R>>"));
    // The leading newline keeps object 2 from being found inside "12 0 obj"; adding 1 steps over
    // it to the number itself.
    auto start = [&](int number) {
        std::string header = "\n";
        header.append(std::to_string(number)).append(" 0 obj");
        return w.file.find(header) + 1;
    };
    // The contents were added first and hold the numbers 1 to contents.size(), so the next number
    // is the first object after them.
    w.fontsStart = start(int(contents.size()) + 1);
    w.dictsStart = start(firstDict);
    w.pagesStart = start(resources);
    return w;
}

std::string longText() {
    return readFile(fixture("texts/long.txt"));
}

TEST(PdfLostMaps, AFontWhoseMapIsCutOffIsSolvedFromEnoughTextWithoutWrongLetters) {
    const std::string text = longText();
    const Written pdf = writeLikeLibreOffice({{"BAAAAA+Serif", text}});
    ASSERT_NE(pdf.fontsStart, std::string::npos);
    // The uncut file must give back every word, which shows that the layout and the maps are right
    // before anything is taken away.
    const Decoded whole = decodePdf(pdf.file);
    EXPECT_EQ(recall(whole.text(), text), 1.0);
    // Only the page contents are left: no map, no font dictionary, no page objects and no
    // cross-reference table.
    const Decoded cut = decodePdf(std::string_view(pdf.file).substr(0, pdf.fontsStart));
    // The two checks belong together. recall allows words to be left out, here up to two in five,
    // while extraWords allows no word that the text lacks or holds fewer times.
    EXPECT_GE(recall(cut.text(), text), 0.6);
    EXPECT_EQ(extraWords(cut.text(), text), std::vector<std::string>{});
    ASSERT_FALSE(cut.reports.empty());
    EXPECT_NE(cut.reports[0].note.find("fonts solved from the text: F1"), std::string::npos);
}

TEST(PdfLostMaps, LettersInTheLanguagesItKnowsAreSolvedToMostOfTheirWords) {
    // The same letter in four languages. Each language's statistics must be
    // rich enough to read it: with too few of its common words, a third of
    // it or more was left out.
    for (const char* name : {"lettera.txt", "carta.txt", "carta-pt.txt", "brief.txt"}) {
        SCOPED_TRACE(name);
        const std::string text = readFile(fixture(std::string("texts/") + name));
        const Written pdf = writeLikeLibreOffice({{"BAAAAA+Serif", text}});
        const Decoded cut = decodePdf(std::string_view(pdf.file).substr(0, pdf.fontsStart));
        EXPECT_GE(recall(cut.text(), text), 0.75);
        EXPECT_EQ(extraWords(cut.text(), text), std::vector<std::string>{});
    }
}

TEST(PdfLostMaps, LigaturesAreReadWhereTheWordsTheyStandInTellWhichTheyAre) {
    // "fi", "fl" and "ff" shown as one glyph each, as LibreOffice shows them.
    const std::string text = longText() + "\n" + readFile(fixture("texts/office.txt"));
    // shown goes into the PDF, while text keeps the plain letters and is what the result is
    // compared with, so the decoder has to spell the ligatures out.
    std::string shown = text;
    // The order decides how "ffi" is split. "fi" is replaced first, so "office" becomes o, f, the
    // fi glyph, c, e, and no "ff" is left in it; "offered" has no "fi" and gets the ff glyph.
    for (const auto& [letters, glyph] : std::vector<std::pair<std::string, std::string>>{
             {"fi", "\uFB01"}, {"fl", "\uFB02"}, {"ff", "\uFB00"}}) {
        for (std::size_t at = shown.find(letters); at != std::string::npos;
             at = shown.find(letters, at + glyph.size()))
            shown.replace(at, letters.size(), glyph);
    }
    const Written pdf = writeLikeLibreOffice({{"BAAAAA+Serif", shown}});
    const Decoded cut = decodePdf(std::string_view(pdf.file).substr(0, pdf.fontsStart));
    for (const char* word : {"first", "office", "difficult", "floor", "offered"})
        EXPECT_NE(cut.text().find(word), std::string::npos) << word;
    EXPECT_EQ(extraWords(cut.text(), text), std::vector<std::string>{});
}

TEST(PdfLostMaps, CapitalsAreReadByTheWordsTheyStart) {
    // German writes its nouns with capitals: too many codes, each in too
    // few words, for the letter statistics to decide them all.
    const std::string text = readFile(fixture("texts/bericht.txt"));
    const Written pdf = writeLikeLibreOffice({{"BAAAAA+Serif", text}});
    const Decoded cut = decodePdf(std::string_view(pdf.file).substr(0, pdf.fontsStart));
    EXPECT_GE(recall(cut.text(), text), 0.72);
    EXPECT_EQ(extraWords(cut.text(), text), std::vector<std::string>{});
}

TEST(PdfLostMaps, AFontWithTooLittleTextIsReadWithTheWordsOfOneSolvedBefore) {
    // Headings in a font of their own say what the body says, in too few
    // words to be solved alone.
    const std::string body = longText();
    const std::string headings =
        "The foundry on the lane\nHow a bell is shaped\nThe core, the false bell and the cope\n"
        "Casting day in the yard\nTuning by ear\nThe ledger of every bell it sold\n"
        "Small chapel bells and the great bells of the town\nThe tuners and their old forks\n"
        "When the foundry closed\nWhat remains of it today\nThe river and the valley\n"
        "A bell for the church on the hill\nThe weight, the note and the price\n"
        "How the bronze was poured\nThe last of the founders\nBells that still ring\n";
    // The headings number their codes afresh: T, h and e are 1, 2 and 3 in F2 whatever they are in
    // F1. The codes of the body can't simply be carried over.
    const Written pdf =
        writeLikeLibreOffice({{"BAAAAA+Serif", body}, {"CAAAAA+Serif-Bold", headings}});
    const Decoded cut = decodePdf(std::string_view(pdf.file).substr(0, pdf.fontsStart));
    EXPECT_GE(recall(cut.text(), headings), 0.7);
    ASSERT_FALSE(cut.reports.empty());
    // The note has to name both fonts, which tells that the headings were solved and not just the
    // body.
    EXPECT_NE(cut.reports[0].note.find("fonts solved from the text: F1, F2"), std::string::npos);
    EXPECT_EQ(extraWords(cut.text(), body + headings), std::vector<std::string>{});
}

TEST(PdfLostMaps, JunkShownInTheFontDoesNotKeepItsTextFromBeingSolved) {
    // A stream whose end was wiped runs on into binary data, read as text
    // of the same font: every code, once each.
    const std::string text = longText();
    const Written pdf = writeLikeLibreOffice({{"BAAAAA+Serif", text}});
    std::string junk = "BT /F1 11 Tf 56 700 Td <";
    for (unsigned code = 0; code < 256; ++code) {
        // 167 is odd, so multiplying by it modulo 256 gives each byte exactly once, in a scattered
        // order: 0 gives 13, 1 gives 180, 2 gives 91.
        const unsigned scrambled = (code * 167 + 13) & 0xFF;
        junk += "0123456789abcdef"[scrambled >> 4];
        junk += "0123456789abcdef"[scrambled & 15];
    }
    junk += "> Tj ET";
    // The junk follows the page contents as a complete, uncompressed stream object with its true
    // length, and selects F1 itself, so its codes mix with those of the real text.
    const std::string file = pdf.file.substr(0, pdf.fontsStart) + "90 0 obj\n<</Length " +
                             std::to_string(junk.size()) + ">>\nstream\n" + junk +
                             "\nendstream\nendobj\n";
    const Decoded decoded = decodePdf(file);
    EXPECT_GE(recall(decoded.text(), text), 0.6);
    EXPECT_EQ(extraWords(decoded.text(), text), std::vector<std::string>{});
}

TEST(PdfLostMaps, TooLittleTextGivesNoWrongLetters) {
    const std::string text = longText();
    // No recall is asked for at these lengths: leaving the text unread is a good answer, a wrong
    // word is not.
    for (const std::size_t length : {40u, 200u, 600u, 1200u}) {
        SCOPED_TRACE(length);
        // Cutting at the last blank at or before length keeps the final word whole, so that no
        // half word enters the expected text.
        const std::string part = text.substr(0, text.rfind(' ', length));
        const Written pdf = writeLikeLibreOffice({{"BAAAAA+Serif", part}});
        const Decoded cut = decodePdf(std::string_view(pdf.file).substr(0, pdf.fontsStart));
        EXPECT_EQ(extraWords(cut.text(), part), std::vector<std::string>{});
    }
}

TEST(PdfLostMaps, MapsThatOutliveTheirFontsAreMatchedToTheText) {
    const std::string text = longText();
    const std::size_t split = text.find("Tuning by Ear");
    const std::string body = text.substr(0, split);
    const std::string quote =
        "Every founder claimed a secret for the sound, and every one of them kept it from the "
        "others.\n";
    const std::string both = body + quote;
    {
        SCOPED_TRACE("the fonts' dictionaries are cut off after their maps");
        // With the maps first, the cut at dictsStart keeps both of them but nothing that says
        // which font each belongs to. Only the codes and the text they would give can tell.
        const Written pdf =
            writeLikeLibreOffice({{"BAAAAA+Serif", body}, {"CAAAAA+Sans", quote}}, true);
        const Decoded decoded = decodePdf(std::string_view(pdf.file).substr(0, pdf.dictsStart));
        EXPECT_EQ(recall(decoded.text(), both), 1.0);
        EXPECT_EQ(extraWords(decoded.text(), both), std::vector<std::string>{});
        ASSERT_FALSE(decoded.reports.empty());
        EXPECT_NE(decoded.reports[0].note.find("matched to a surviving map"), std::string::npos);
    }
    {
        SCOPED_TRACE("the fonts survive, the resources that name them are cut off");
        // Here the dictionaries still point to their maps, but the page contents speak of F1 and
        // F2, and the object that gave those names to the fonts is gone.
        const Written pdf = writeLikeLibreOffice({{"BAAAAA+Serif", body}, {"CAAAAA+Sans", quote}});
        const Decoded decoded = decodePdf(std::string_view(pdf.file).substr(0, pdf.pagesStart));
        EXPECT_EQ(recall(decoded.text(), both), 1.0);
        EXPECT_EQ(extraWords(decoded.text(), both), std::vector<std::string>{});
    }
}

TEST(PdfLostMaps, CommittedFixturesGiveTheirTextAndNoWrongWords) {
    // recall is the least share of the expected words that must be found. At 1.0 none may be
    // missing; at 0.0 the case only checks that no wrong word appears.
    struct Case {
        const char* file;
        double recall;
    };
    const std::vector<Case> cases = {
        {"sample.pdf", 1.0},
        {"standard-font.pdf", 1.0},
        {"differences.pdf", 1.0},
        {"sample-stream-cut.pdf", 1.0},
        {"sample-header-lost.pdf", 1.0},
        {"long-cut75.pdf", 0.6},
        {"sample-cut.pdf", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The expected text is named after the whole file name, as in expected/sample.pdf.txt.
        const std::string expected = readFile(fixture(std::string("expected/") + c.file + ".txt"));
        const Decoded decoded = decodePdf(readFile(fixture(c.file)));
        EXPECT_GE(recall(decoded.text(), expected), c.recall);
        EXPECT_EQ(extraWords(decoded.text(), expected), std::vector<std::string>{});
    }
}

}  // namespace
