/*
 * Checks the recovery engine end to end: inputs are built in memory, sound or damaged, and the
 * lines and part reports that come out are compared with what went in. The tests go through
 * recover(), which makes a new engine, feeds it, finishes it and returns its lines, so no engine
 * state passes from one call to the next. The bomb test alone drives an engine itself, because it
 * sets limits. A Reports handed in keeps the part reports in order of arrival, and tests index it
 * by that order. Several tests place their damage by the offsets ZipMaker gives, dataAt and
 * directoryAt.
 */
#include "recovery/RecoveryEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/ZipMaker.h"

namespace {

using glimwick::ImportSet;
using glimwick::recovery::PartReport;
using glimwick::recovery::PartReporter;
using glimwick::recovery::RecoveryEngine;
using glimwick::testing::ZipEntry;
using glimwick::testing::ZipMaker;

// Copies each report as it arrives, so parts can be read after the engine is gone. The engine
// holds a plain pointer to it: it must outlive the call to recover().
struct Reports : PartReporter {
    std::vector<PartReport> parts;
    void part(const PartReport& r) override { parts.push_back(r); }
};

// Block 0 hands the input over in one Feed; other values cut it into pieces of that many bytes.
// With a null reporter the parts go unrecorded and the lines alone are returned.
std::vector<std::string> recover(std::string_view input, std::size_t block = 0,
                                 ImportSet set = ImportSet::PrintableSet,
                                 PartReporter* reporter = nullptr) {
    std::vector<std::string> lines;
    // The callback writes to lines by reference, so lines is declared first and outlives the
    // engine. The view is copied into a string, as it need not stay valid after the callback
    // returns.
    RecoveryEngine engine(
        set, [&](std::string_view l) { lines.emplace_back(l); }, reporter);
    if (block == 0) {
        engine.Feed(input);
    } else {
        // substr shortens the last piece: 10 bytes in blocks of 7 are fed as 7 and 3. An empty
        // input gets no Feed here, just Finish.
        for (std::size_t at = 0; at < input.size(); at += block)
            engine.Feed(input.substr(at, block));
    }
    // Finish comes before the lines are returned, so whatever the engine delivers at the end of
    // its input is among them.
    engine.Finish();
    return lines;
}

// The paragraphs go in as they are, without escaping, so callers pass finished markup. The result
// has no line breaks of its own: those in the recovered text must come from the tags.
std::string docx(const std::string& paragraphs) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"x\"><w:body>" +
           paragraphs + "</w:body></w:document>";
}

// The text is not escaped either: a caller wanting an ampersand writes &amp;amp; as an entity
// itself.
std::string para(const std::string& text) {
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// The content types and the style sheet hold character data too ("Heading"), so an exact match on
// two lines shows that it is left out.
TEST(RecoveryEngine, ADeflatedDocumentPartGivesItsParagraphsAndTheRestGivesNothing) {
    const ZipMaker zip({
        {"[Content_Types].xml", "<Types><Default Extension=\"xml\"/></Types>"},
        {"word/styles.xml",
         "<w:styles><w:style><w:name w:val=\"Normal\"/>Heading</w:style></w:styles>"},
        {"word/document.xml",
         docx(para("First paragraph here.") + para("Caf\xc3\xa9 &amp; cr\xc3\xa8me &#8364;5"))},
    });
    // The euro sign, &amp;#8364; in the input, is U+20AC, or e2 82 ac in UTF-8. The literal is
    // split before the 5 because a hex escape takes in every hex digit that follows: \xac5 would
    // be one escape too large for a char.
    const std::vector<std::string> expected = {"First paragraph here.",
                                               "Caf\xc3\xa9 & cr\xc3\xa8me \xe2\x82\xac"
                                               "5"};
    EXPECT_EQ(recover(zip.zip), expected);
}

// The output for one single Feed is the yardstick; the same bytes cut at other places, down to one
// at a time, must give equal lines in equal order.
TEST(RecoveryEngine, TheCutIntoBlocksChangesNothing) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += para("Paragraph number " + std::to_string(i) + " of the document.");
    const ZipMaker zip(
        {{"word/document.xml", docx(text)}, {"notes.txt", "plain notes\r\nsecond line"}});
    // The standard fixes the sequence of mt19937 for a seed, so a failure can be repeated with the
    // same noise.
    std::mt19937 random(7);
    // 900 000 bytes are more than 512 KiB (524 288), so the larger block sizes below have their
    // first cut or two in the input, which is over 1.8 million bytes long with noise on both
    // sides.
    std::string noise(900000, '\0');
    for (auto& c : noise)
        c = char(random());
    const std::string input = noise + zip.zip + noise + "some text at the end\n";
    const auto whole = recover(input);
    // Guards the comparison below, which would also hold if every run gave nothing: 3000
    // paragraphs, two lines of notes and the closing text are in there.
    EXPECT_GT(whole.size(), 3000u);
    // Blocks from 512 KiB on are scanned where they lie, smaller ones in a buffer.
    for (const std::size_t block : {1u, 7u, 2048u, 65536u, 524417u, 700001u, 1000003u})
        EXPECT_EQ(recover(input, block), whole) << block;
}

// The same seed gives the same bytes, so a test that needs two different stretches passes two
// seeds.
std::string randomBytes(std::size_t n, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (auto& c : bytes)
        c = char(random() % 256);
    return bytes;
}

// Writes code units, not characters: a surrogate pair comes out as two units, each in the byte
// order asked for. No byte order mark or closing NUL is added; callers put them in where a case
// needs them. U+0416 becomes 04 16 big-endian and 16 04 little-endian.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string out;
    for (const char16_t u : text) {
        const char high = char(u >> 8), low = char(u & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// Binary surroundings whose bytes hold no run: no part is mistaken in them.
const std::string kBinary = std::string("\x01\x02\x03\x00\xff\x10\x00\x00\x80\x01", 10);

// Each case runs through an engine of its own and must match line for line, so stray text from
// headers, names or surroundings fails it as much as lost text does.
TEST(RecoveryEngine, EachKindOfPartGivesItsText) {
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> lines;
    };
    const std::string document = docx(para("Stored text stays.") + para("Second line."));
    // Three lines are due from this book: the title and the style in the head give nothing, the em
    // tags inside a sentence do not break it, and br starts a new line. It serves as the inner zip
    // of a zip inside a zip.
    const std::string epub = ZipMaker({{"mimetype", "application/epub+zip", false},
                                       {"OEBPS/chapter.xhtml",
                                        "<html><head><title>Title</title><style>p{}</style></"
                                        "head><body><h1>Chapter</h1><p>In the <em>inner</em> "
                                        "book.<br/>Next</p></body></html>"}})
                                 .zip;
    // In the zip entries the first flag is false for stored data and the second true for a data
    // descriptor. The stored entry with a descriptor has a second entry behind it, which shows
    // that the end of the first was found. In the plain text, CR LF, CR and LF each end a line,
    // and "ab" is too short to be given.
    const Case cases[] = {
        {"stored entry",
         ZipMaker({ZipEntry{"word/document.xml", document, false}}).zip,
         {"Stored text stays.", "Second line."}},
        {"deflated entry with a data descriptor",
         ZipMaker({ZipEntry{"word/document.xml", document, true, true}}).zip,
         {"Stored text stays.", "Second line."}},
        {"stored entry with a data descriptor",
         ZipMaker({{"word/document.xml", document, false, true}, {"b.txt", "after it here"}}).zip,
         {"Stored text stays.", "Second line.", "after it here"}},
        {"a zip inside a zip",
         ZipMaker({ZipEntry{"book.epub", epub}}).zip,
         {"Chapter", "In the inner book.", "Next"}},
        {"gzip member",
         kBinary + glimwick::testing::gzipMember("gzipped words\nline two") + kBinary,
         {"gzipped words", "line two"}},
        {"zlib stream",
         kBinary + glimwick::testing::zlibStream("zlib stream text") + kBinary,
         {"zlib stream text"}},
        {"UTF-16LE text",
         kBinary + utf16(u"Gr\u00fc\u00dfe aus \u0391\u03b8\u03ae\u03bd\u03b1\r\nzwei", false) +
             kBinary,
         {"Gr\xc3\xbc\xc3\x9f"
          "e aus \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1",
          "zwei"}},
        {"UTF-16BE text after its byte order mark",
         kBinary + "\xfe\xff" + utf16(u"\u0416\u0443\u043a big endian", true) + kBinary,
         {"\xd0\x96\xd1\x83\xd0\xba big endian"}},
        {"flat XML document",
         kBinary +
             "<?xml version=\"1.0\"?><office:document><office:meta><dc:title>Meta</dc:title>"
             "</office:meta><office:settings><config:item>false</config:item></office:settings>"
             "<office:body><text:h>Head</text:h><text:p>One<text:tab/>two<text:s/>three"
             "<text:line-break/>four</text:p></office:body></office:document>" +
             kBinary,
         {"Head", "One\ttwo three", "four"}},
        {"spreadsheet shared strings",
         ZipMaker({ZipEntry{"xl/sharedStrings.xml",
                            "<sst><si><t>Alpha</t></si><si><t>Beta</t></si></sst>"}})
             .zip,
         {"Alpha", "Beta"}},
        {"parts that are not text",
         ZipMaker(
             {{"word/styles.xml", "<w:styles><w:name>Heading</w:name></w:styles>"},
              {"Pictures/a.png", "\x89PNG\r\n\x1a\nIHDR pixels pixels"},
              {"docProps/app.xml", "<Properties><Application>Writer</Application></Properties>"},
              {"content.xml",
               "<office:document-content><office:automatic-styles><style:style>"
               "Bold</style:style></office:automatic-styles><office:body>"
               "<text:p>Only this</text:p></office:body></office:document-content>"}})
             .zip,
         {"Only this"}},
        {"plain text around nothing else",
         "plain text line\r\nsecond\rthird line\nab\n",
         {"plain text line", "second", "third line"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recover(c.input), c.lines) << c.what;
}

// What was decoded before the cut must come back in order and unchanged, and the text must stop at
// the cut without a broken word.
TEST(RecoveryEngine, DamagedPartsGiveWhatPrecedesTheDamage) {
    std::string paragraphs;
    for (int i = 0; i < 400; ++i)
        paragraphs += para("Sentence number " + std::to_string(i) + " stays readable.");
    const ZipMaker zip({ZipEntry{"word/document.xml", docx(paragraphs)}});
    // Cut inside the deflated document part.
    const std::string cut =
        zip.zip.substr(0, zip.dataAt[0] + (zip.directoryAt - zip.dataAt[0]) / 2);
    const auto lines = recover(cut);
    // More than 20 lines shows that decoding got well into the part, fewer than 400 that the cut
    // took text away. Both stop the test on failure, since lines.back() below needs a line to look
    // at.
    ASSERT_GT(lines.size(), 20u);
    ASSERT_LT(lines.size(), 400u);
    // The bound i + 1 < size leaves out the last line, which the cut may have shortened.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i], "Sentence number " + std::to_string(i) + " stays readable.");
    // The last line is cut short, but holds no partial word.
    const std::string full =
        "Sentence number " + std::to_string(lines.size() - 1) + " stays readable.";
    // A prefix test: "Sentence number 150 stays " passes against its full sentence, while a wrong
    // letter or a line longer than the sentence gives a nonzero result.
    EXPECT_EQ(full.compare(0, lines.back().size(), lines.back()), 0);
    EXPECT_TRUE(lines.back().empty() || lines.back().back() == ' ' || lines.back() == full)
        << lines.back();
}

// Entries whose sizes come only in a descriptor after their data, as
// LibreOffice writes them: looking for where a damaged entry goes on reads
// past its end, over the next entries; those must still be found.
TEST(RecoveryEngine, TheEntriesAfterADamagedOneWithADescriptorAreFound) {
    std::string paragraphs;
    for (int i = 0; i < 400; ++i)
        paragraphs += para("Sentence number " + std::to_string(i) + " stays readable.");
    const ZipMaker zip(
        {{"word/document.xml", docx(paragraphs), true, true},
         {"word/footnotes.xml", docx(para("A footnote after the damage.")), true, true}});
    // A single byte and a longer stretch, as the two can disturb the decoder differently; each
    // round starts from a fresh copy of the zip.
    for (const std::size_t zeros : {std::size_t(1), std::size_t(64)}) {
        SCOPED_TRACE(zeros);
        std::string damaged = zip.zip;
        // Halfway between the two data starts lies inside the first entry's data, because the
        // descriptor and header between the entries are short beside 400 paragraphs.
        const std::size_t at = zip.dataAt[0] + (zip.dataAt[1] - zip.dataAt[0]) / 2;
        // As many bytes go in as are taken out, so the second entry keeps its place.
        damaged.replace(at, zeros, zeros, '\0');
        Reports reports;
        const auto lines = recover(damaged, 0, ImportSet::PrintableSet, &reports);
        // Looked for anywhere in the output, as the number of lines the damaged entry yields is
        // not fixed.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "A footnote after the damage."),
                  lines.end());
        ASSERT_GE(reports.parts.size(), 2u);
        EXPECT_EQ(reports.parts[0].name, "word/document.xml");
        EXPECT_FALSE(reports.parts[0].whole);
        EXPECT_EQ(reports.parts[1].name, "word/footnotes.xml");
        EXPECT_TRUE(reports.parts[1].whole);
    }
}

// Where a damaged entry goes on is looked for in the bytes after the
// damage; the next entry's stream is no place for it, however well it
// decodes.
TEST(RecoveryEngine, ADamagedStreamDoesNotGoOnIntoTheNextEntry) {
    std::string paragraphs, notes;
    for (int i = 0; i < 300; ++i) {
        paragraphs += para("Sentence number " + std::to_string(i) + " stays readable.");
        // Multiplying by 7919 scrambles the numbers without repeating one: i = 0, 1, 2 give 0,
        // 919, 838. Footnote 919 therefore stands in the notes once.
        notes += para("Footnote " + std::to_string(i * 7919 % 1000) + " after the damage.");
    }
    const ZipMaker zip({{"word/document.xml", docx(paragraphs), true, true},
                        {"word/footnotes.xml", docx(notes), true, true}});
    std::string damaged = zip.zip;
    // Counts back from the second entry's data: 30 bytes of fixed local header, 18 for the name
    // "word/footnotes.xml" and 16 for the first entry's descriptor (signature, checksum and two
    // sizes). Another name or a descriptor of another form would change the sum.
    const std::size_t end = zip.dataAt[1] - 30 - 18 - 16;  // the first entry's data ends here
    // The zeros take the last 40 bytes of the data, so hardly anything of this stream is left to
    // go on in, and the search soon meets the next entry.
    damaged.replace(end - 40, 40, 40, '\0');
    Reports reports;
    const auto lines = recover(damaged, 0, ImportSet::PrintableSet, &reports);
    // A second copy would mean that the notes were also read as a continuation of the damaged
    // document.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Footnote 919 after the damage."), 1);
    ASSERT_GE(reports.parts.size(), 2u);
    EXPECT_EQ(reports.parts[0].name, "word/document.xml");
    EXPECT_FALSE(reports.parts[0].whole);
    // The first entry starts at offset 0, so this bound is where the second local header begins:
    // the part may take in its descriptor but nothing of the next entry.
    EXPECT_LE(reports.parts[0].bytesRead, zip.dataAt[1] - 30 - 18);
    EXPECT_EQ(reports.parts[1].name, "word/footnotes.xml");
    EXPECT_TRUE(reports.parts[1].whole);
    EXPECT_EQ(reports.parts[1].note, "");
}

// A flipped bit in a local header can make its sizes wrong (the flag of a
// descriptor cleared leaves them zero): the stream still tells where the
// data ends, the descriptor gives the checksum, and the next entry is found.
TEST(RecoveryEngine, WrongSizesInALocalHeaderLoseNoText) {
    std::string paragraphs;
    for (int i = 0; i < 200; ++i)
        paragraphs += para("Paragraph " + std::to_string(i) + " of the letter.");
    struct Case {
        const char* damage;
        bool descriptor;
        std::size_t byte;  // of the first local header
        int bit;
    };
    // A local header holds its flags from byte 6 on, bit 3 announcing a descriptor, and the
    // compressed size in bytes 18 to 21, lowest first. Bit 2 of byte 19 thus counts 1024 in the
    // size, and bit 4 of byte 20 counts 1 048 576.
    const Case cases[] = {
        {"descriptor flag cleared", true, 6, 3},
        {"compressed size too small", false, 19, 2},
        {"compressed size too large", false, 20, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        const ZipMaker zip({{"word/document.xml", docx(paragraphs), true, c.descriptor},
                            {"word/footnotes.xml", docx(para("A footnote.")), true, c.descriptor}});
        std::string damaged = zip.zip;
        // The first local header starts the zip, so an offset in the header is also one in the
        // file. The XOR turns over that bit alone.
        damaged[c.byte] = char(damaged[c.byte] ^ (1 << c.bit));
        Reports reports;
        const auto lines = recover(damaged, 0, ImportSet::PrintableSet, &reports);
        // 200 paragraphs and the footnote: a lost line and one given twice both fail here, before
        // lines is indexed.
        ASSERT_EQ(lines.size(), 201u);
        EXPECT_EQ(lines[0], "Paragraph 0 of the letter.");
        EXPECT_EQ(lines[199], "Paragraph 199 of the letter.");
        EXPECT_EQ(lines[200], "A footnote.");
        ASSERT_GE(reports.parts.size(), 2u);
        EXPECT_EQ(reports.parts[1].name, "word/footnotes.xml");
        EXPECT_TRUE(reports.parts[1].whole);
    }
}

TEST(RecoveryEngine, AnEntryWhoseLocalHeaderIsLostIsFoundThroughTheDirectory) {
    const ZipMaker zip({{"word/document.xml", docx(para("Found through the directory."))},
                        {"word/footnotes.xml", docx(para("A footnote."))}});
    std::string damaged = zip.zip;
    // Header and name go, the compressed data stays: what is left to tell where the entry lay is
    // the directory at the end of the zip.
    damaged.replace(0, zip.dataAt[0], zip.dataAt[0], '\0');  // the first local header zeroed
    Reports reports;
    // The footnote comes first because its header is met on the way through the file, while the
    // document is found once the directory has been reached.
    EXPECT_EQ(recover(damaged, 0, ImportSet::PrintableSet, &reports),
              (std::vector<std::string>{"A footnote.", "Found through the directory."}));
    bool found = false;
    for (const auto& r : reports.parts) {
        if (r.name == "word/document.xml") {
            found = true;
            // The report gives the place of the lost local header, not that of the directory entry
            // which led to it.
            EXPECT_EQ(r.offset, 0u);
            EXPECT_NE(r.note.find("central directory"), std::string::npos);
        }
    }
    EXPECT_TRUE(found);
}

TEST(RecoveryEngine, XmlCutInsideATagOrAnEntityKeepsWhatCameBefore) {
    const std::string xml = docx(para("Fish &amp; chips") + para("Salt and vinegar"));
    // Stored, not deflated, so that the markup can be found in the zip's bytes and cut at an exact
    // character.
    const ZipMaker zip({ZipEntry{"word/document.xml", xml, false}});
    struct Case {
        // The input is kept up to and including the first occurrence of this text, so it has to
        // occur in the stored document.
        std::string cutAfter;
        std::vector<std::string> lines;
    };
    // A tag left open costs nothing, as the text before it was complete. The unfinished entity
    // "&amp;am" is dropped, not given as characters, and so is the unfinished word "chi"; the
    // space before either one stays.
    const Case cases[] = {
        {"Salt and vinegar</w:t></w:r></w", {"Fish & chips", "Salt and vinegar"}},
        {"Fish &am", {"Fish "}},
        {"Fish &amp; chi", {"Fish & "}},
    };
    for (const auto& c : cases) {
        // The file is cut inside the stored document part.
        const std::string cut = zip.zip.substr(0, zip.zip.find(c.cutAfter) + c.cutAfter.size());
        EXPECT_EQ(recover(cut), c.lines) << c.cutAfter;
    }
}

TEST(RecoveryEngine, ABombStopsAtThePartCapAndSaysSo) {
    // 64 MiB of the letter a, despite the name: 64 times the cap of 1 MiB set below, and small
    // when deflated.
    const std::string zeros(64 << 20, 'a');
    const ZipMaker bomb({{"big.txt", zeros}, {"after.xml", "<p>still read</p>"}});
    glimwick::recovery::RecoveryLimits limits;
    limits.maxPartOutput = 1 << 20;
    Reports reports;
    std::uint64_t text = 0;
    std::vector<std::string> last;
    // The long lines are counted, not kept. Those under 100 bytes are collected, which tells the
    // 10 bytes of "still read" from the runs of a.
    RecoveryEngine engine(
        ImportSet::PrintableSet,
        [&](std::string_view l) {
            text += l.size();
            if (l.size() < 100)
                last.emplace_back(l);
        },
        &reports, limits);
    engine.Feed(bomb.zip);
    engine.Finish();
    // The cap holds for one part, so the 100 bytes on top leave room for the text of the entry
    // after it.
    EXPECT_LE(text, (std::uint64_t(1) << 20) + 100);
    // The cap ends the one part and not the recovery: the entry behind the bomb is still read.
    EXPECT_EQ(last, std::vector<std::string>{"still read"});
    ASSERT_GE(reports.parts.size(), 1u);
    EXPECT_EQ(reports.parts[0].name, "big.txt");
    EXPECT_FALSE(reports.parts[0].whole);
    EXPECT_NE(reports.parts[0].note.find("capped"), std::string::npos);
}

TEST(RecoveryEngine, TheSetsApplyToRecoveredCharacters) {
    const std::string input =
        ZipMaker({ZipEntry{"a.xml",
                           "<p>Gr\xc3\xbc\xc3\x9f"
                           "e 123,<w:tab/>Welt! \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1.</p>"}})
            .zip;
    EXPECT_EQ(recover(input, 0, ImportSet::PrintableSet),
              std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f"
                                       "e 123,\tWelt! \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1."});
    // The letter set drops the digits and the exclamation mark, turns the tab into a space, and
    // keeps comma, full stop and the Greek letters: "123," leaves the comma alone.
    EXPECT_EQ(recover(input, 0, ImportSet::LetterSet),
              std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f"
                                       "e , Welt \xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1."});
}

TEST(RecoveryEngine, ZipStructureAndRandomBytesGiveNoRuns) {
    const ZipMaker zip({{"word/document.xml", docx(para("Body text here."))},
                        {"word/fontTable.xml", "<w:fonts/>"},
                        {"customXml/item1.xml", "<x/>"}});
    // The two stretches use different seeds. They may hold a few runs by chance, so the lines are
    // searched for the zip's entry names instead of being compared with a fixed list.
    const std::string input = randomBytes(200000) + zip.zip + randomBytes(200000, 2);
    for (const auto& line : recover(input)) {
        EXPECT_EQ(line.find("word/"), std::string::npos) << line;
        EXPECT_EQ(line.find("customXml"), std::string::npos) << line;
    }
    // Random bytes alone: the runs they hold by chance rarely read as text.
    EXPECT_LT(recover(randomBytes(1 << 20, 3)).size(), 1500u);
}

TEST(RecoveryEngine, EveryPartIsReported) {
    const ZipMaker zip({ZipEntry{"word/document.xml", docx(para("Reported."))}});
    const std::string input = "lead-in text\n" + zip.zip;
    Reports reports;
    recover(input, 0, ImportSet::PrintableSet, &reports);
    // The entry and the directory make two; the plain text in front is given as a line but gets no
    // report.
    ASSERT_EQ(reports.parts.size(), 2u);
    const PartReport& entry = reports.parts[0];
    // "lead-in text" and its newline are 13 bytes, and offsets count from the start of the whole
    // input, not of the zip.
    EXPECT_EQ(entry.offset, 13u);
    EXPECT_EQ(entry.kind, "zip entry");
    EXPECT_EQ(entry.name, "word/document.xml");
    EXPECT_TRUE(entry.whole);
    EXPECT_EQ(entry.bytesProduced, docx(para("Reported.")).size());
    // The terms add up to zip.directoryAt: local header, name and compressed data, with nothing
    // left between the entry and the directory. bytesProduced above counts the unpacked XML
    // instead.
    EXPECT_EQ(entry.bytesRead, zip.dataAt[0] - 0 + (zip.directoryAt - zip.dataAt[0]) - 0);
    EXPECT_EQ(reports.parts[1].kind, "zip directory");
    EXPECT_EQ(reports.parts[1].offset, 13u + zip.directoryAt);
}

}  // namespace

namespace {

// An RTF body as a word processor writes it, after its header.
std::string rtfBody(int paragraphs) {
    // The space after \fs24 ends the control word and is not part of the text, so a paragraph is
    // due back starting at its "P".
    std::string body;
    for (int i = 0; i < paragraphs; ++i)
        body += "\\pard\\plain \\ltrpar\\s0\\ql\\f0\\fs24 Paragraph " + std::to_string(i) +
                " of the letter.\\par\r\n";
    return body;
}

}  // namespace

TEST(RecoveryEngine, AnRtfBodyWhoseHeadIsLostIsTakenUpWithoutItsMarkup) {
    // Starts in the middle of a header: the second brace after "Writer" closes a group whose
    // opening is lost. Generator and style names are text inside groups and must not become lines,
    // hence exactly 30 below.
    const std::string tail =
        "{\\*\\generator Writer}}{\\stylesheet{\\s0 Normal;}}\r\n" + rtfBody(30) + "}";
    // The input starts with the tail itself, with binary bytes, or with the rest of a font table
    // entry, whose "ont;" must not show up as text either.
    for (const std::string& lead : {std::string(), kBinary, std::string("ont;}}\r\n")}) {
        Reports reports;
        const auto lines = recover(lead + tail, 0, ImportSet::PrintableSet, &reports);
        ASSERT_EQ(lines.size(), 30u) << lead;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], "Paragraph " + std::to_string(i) + " of the letter.");
        ASSERT_FALSE(reports.parts.empty());
        EXPECT_EQ(reports.parts[0].kind, "rtf");
        EXPECT_NE(reports.parts[0].note.find("start is lost"), std::string::npos);
    }
    // Text with backslashes that is not RTF stays text.
    std::string tex;
    // Backslash words and braces as in RTF, but none of them RTF's own markup; the lines must come
    // back with every backslash in place.
    for (int i = 0; i < 200; ++i)
        tex += "\\section{Part " + std::to_string(i) + "} see C:\\temp\\files and \\emph{this}\n";
    const auto lines = recover(tex);
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines[7], "\\section{Part 7} see C:\\temp\\files and \\emph{this}");
}

TEST(RecoveryEngine, APdfWhoseHeadIsLostIsTakenUpWithoutTheEndsOfItsFirstObjects) {
    // The first bytes left end a stream and a small object: syntax, not text.
    const std::string content = "BT /F1 12 Tf 72 700 Td (Salvaged words of the page) Tj ET";
    // A page, its content stream and its font, each naming the others by object number. The length
    // is taken from the content, so it stays right when the text is changed.
    const std::string objects =
        "1 0 obj\n<</Type/Page/Contents 2 0 R/Resources<</Font<</F1 3 0 R>>>>>>\nendobj\n"
        "2 0 obj\n<</Length " +
        std::to_string(content.size()) + ">>\nstream\n" + content +
        "\nendstream\nendobj\n"
        "3 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\nendobj\n";
    // There is no file header, cross-reference table or trailer: the objects must be recognised by
    // their own syntax. The 3353 in object 6 looks like text but must not come back.
    const std::string damaged =
        kBinary + "\nendstream\nendobj\n\n6 0 obj\n3353\nendobj\n\n" + objects;
    Reports reports;
    const auto lines = recover(damaged, 0, ImportSet::PrintableSet, &reports);
    EXPECT_EQ(lines, std::vector<std::string>{"Salvaged words of the page"});
    ASSERT_FALSE(reports.parts.empty());
    EXPECT_EQ(reports.parts[0].kind, "pdf");
}

TEST(RecoveryEngine, NamesInBinaryStructuresAreNotText) {
    // NUL-ended UTF-16 names, as a font table or a directory holds them,
    // give nothing; UTF-16 text long enough to be more than a name does.
    std::string fonts;
    // Two zero bytes make the NUL that ends a UTF-16 name, and binary bytes stand before each
    // name.
    for (const char16_t* name : {u"Times New Roman", u"Liberation Serif", u"DejaVu Sans"})
        fonts += kBinary + utf16(name, false) + std::string(2, '\0');
    EXPECT_TRUE(recover(fonts + kBinary).empty());
    const std::u16string prose = u"A paragraph of prose stored as UTF-16 text.";
    // The prose ends in a NUL like the names and has the same surroundings, so its length makes
    // the difference: 43 characters against 16 for the longest name. The names are still in the
    // input and still give nothing.
    EXPECT_EQ(recover(fonts + kBinary + utf16(prose, false) + std::string(2, '\0') + kBinary),
              (std::vector<std::string>{"A paragraph of prose stored as UTF-16 text."}));
    // A short text of its own, from the input's start, is text.
    EXPECT_EQ(recover(utf16(u"Short note", false) + std::string(2, '\0')),
              (std::vector<std::string>{"Short note"}));
}
