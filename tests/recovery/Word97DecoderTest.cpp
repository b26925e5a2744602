/*
 * Builds a small Word document in memory, alters its bytes and checks what the decoder recovers
 * and reports. The decode helper feeds the bytes through a collector that receives both the lines
 * and the part reports. Intact files must give the exact sample lines, while most damaged ones are
 * compared by words, which leaves line breaks open. The offsets used for damage follow the
 * sample's layout: header, FAT and directory take a sector each, then come the Word stream and the
 * table stream.
 */
#include "recovery/word97/Word97Decoder.h"

#include <gtest/gtest.h>

#include "recovery/DecoderFeed.h"
#include "recovery/Word97Sample.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using glimwick::recovery::LineSink;
using glimwick::recovery::looksLikeWordStream;
using glimwick::recovery::makeWord97Decoder;
using glimwick::recovery::PartReport;
using glimwick::recovery::PartReporter;
using glimwick::recovery::Word97Start;

using Lines = std::vector<std::string>;
using namespace glimwick::recovery::samples;

// Compared exactly, so the leading space and the double space count. The first eight lines come
// from the file's first piece of text, which the Word 95 test relies on, and the order is the
// order of output.
const Lines SampleLines = {
    "First paragraph caf\u00e9",
    "See the site now",
    "Cell alpha",
    "Cell beta",
    "Line",
    "break",
    "Page two  picture",
    "Page yes done",
    "Russian \u041f\u0440\u0438\u0432\u0435\u0442 costs 5 \u20ac",
    " Footnote words",
    "Header words",
};

using glimwick::recovery::test::Collector;
using glimwick::recovery::test::Decoded;

// Feeds input in pieces of piece bytes (all at once when 0).
Decoded decode(std::string_view input, std::size_t piece = 0,
               Word97Start start = Word97Start::CompoundFile) {
    // The collector is passed twice, once as the sink for lines and once as the receiver of
    // reports.
    return glimwick::recovery::test::decodeInPieces(
        input, piece, [&](Collector& out) { return makeWord97Decoder(out, &out, 0, 0, start); });
}

// The words of lines (runs of three letters or more), in order.
std::vector<std::string> wordsOf(const Lines& lines) {
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        std::string word;
        // The added space ends a word that reaches the end of its line; without it that word would
        // be dropped.
        for (const char c : line + " ") {
            // Setting bit 0x20 folds capitals onto small letters, as 'A' 0x41 becomes 0x61. Bytes
            // beyond ASCII fall outside the range whether char is signed or not, so "café" gives
            // "caf".
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
                word.push_back(c);
                continue;
            }
            if (word.size() >= 3)
                words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Searches forward from the last match, so both order and repeats count. An empty part passes,
// which is why callers also demand a minimum number of words.
bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    auto at = whole.begin();
    for (const std::string& word : part) {
        at = std::find(at, whole.end(), word);
        if (at == whole.end())
            return false;
        // Steps past the match so that one word in whole cannot serve for two in part.
        ++at;
    }
    return true;
}

TEST(Word97Decoder, ReadsEveryStoryAndLeavesOutFieldInstructionsAndMarks) {
    const WordFile file = sampleFile();
    for (const bool reversed : {false, true}) {
        const std::string bytes = file.bytes(reversed);
        // Pieces of one byte split each field and character that is longer than a byte; 0 hands
        // over the input at once.
        for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(700)}) {
            SCOPED_TRACE(testing::Message() << "reversed " << reversed << ", piece " << piece);
            const Decoded decoded = decode(bytes, piece);
            EXPECT_EQ(decoded.lines, SampleLines);
            EXPECT_EQ(decoded.taken, bytes.size());
        }
    }
}

TEST(Word97Decoder, TakesNoByteBeyondTheFile) {
    const std::string bytes = sampleFile().bytes();
    for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(700)}) {
        SCOPED_TRACE(piece);
        const Decoded decoded = decode(bytes + std::string(3000, 'x'), piece);
        // The decoder has to find the end of the file from its structure, as the trailing bytes
        // arrive in the same feed and even in the same piece.
        EXPECT_EQ(decoded.taken, bytes.size());
        EXPECT_EQ(decoded.lines, SampleLines);
    }
}

TEST(Word97Decoder, ReportsTheCompoundFileAndItsStreams) {
    const std::string bytes = sampleFile().bytes();
    const Decoded decoded = decode(bytes);
    // The container is reported first and its streams after it; the indexes below depend on that
    // order.
    ASSERT_EQ(decoded.reports.size(), 3u);
    EXPECT_EQ(decoded.reports[0].kind, "compound file");
    EXPECT_EQ(decoded.reports[0].bytesRead, bytes.size());
    EXPECT_GT(decoded.reports[0].bytesProduced, 100u);
    EXPECT_TRUE(decoded.reports[0].whole) << decoded.reports[0].note;
    EXPECT_EQ(decoded.reports[1].name, "WordDocument");
    EXPECT_EQ(decoded.reports[1].offset, 3 * SectorSize);
    EXPECT_EQ(decoded.reports[2].name, "1Table");
    EXPECT_TRUE(decoded.reports[1].whole && decoded.reports[2].whole);
}

TEST(Word97Decoder, FallsBackGracefullyOnDamage) {
    const std::string whole = sampleFile().bytes();
    const std::size_t wordAt = 3 * SectorSize;  // header, FAT, directory
    // The Word stream fills nine sectors, so a sample of another size would move the table and
    // these cases would damage something else.
    const std::size_t tableAt = wordAt + 9 * SectorSize;
    const auto zeroed = [&whole](std::size_t at, std::size_t size) {
        // Works on a copy, so the damage of one case does not carry over into the next.
        std::string damaged = whole;
        std::fill_n(damaged.begin() + at, size, '\0');
        return damaged;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool allWords;  // every word comes back, else a part of them in order
    };
    // The offset in the piece table case comes to 19 bytes past tableAt: 1 for the mark, 4 for the
    // size, 12 for three positions of 4 bytes, and 2 into the first piece's own entry.
    const Case cases[] = {
        {"FAT lost", zeroed(SectorSize, SectorSize), true},
        {"directory lost", zeroed(2 * SectorSize, SectorSize), true},
        {"header lost", zeroed(0, SectorSize), true},
        {"piece table lost", zeroed(tableAt, SectorSize), true},
        // The first piece's place (after the table's mark, size and three
        // character positions) made 0: it points at the stream's header.
        {"piece table pointing elsewhere", zeroed(tableAt + 1 + 4 + 12 + 2, 4), true},
        {"Word stream's header lost", zeroed(wordAt, SectorSize), false},
        {"text partly lost", zeroed(wordAt + 4 * SectorSize + 30, 20), false},
        {"cut inside the text", whole.substr(0, wordAt + TextStart + 100), false},
    };
    const auto expected = wordsOf(SampleLines);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded decoded = decode(c.bytes);
        const auto words = wordsOf(decoded.lines);
        if (c.allWords)
            EXPECT_EQ(words, expected);
        else
            EXPECT_TRUE(isSubsequence(words, expected)) << testing::PrintToString(decoded.lines);
        // SampleLines holds 25 such words. The floor matters for the partial cases, where an empty
        // result would count as a subsequence.
        EXPECT_GE(words.size(), 6u);
        ASSERT_FALSE(decoded.reports.empty());
        // Damage must be reported even when all the words came back by another way.
        EXPECT_FALSE(decoded.reports[0].whole);
        EXPECT_FALSE(decoded.reports[0].note.empty());
    }
}

TEST(Word97Decoder, ReadsAWordStreamWhoseCompoundFileStartIsLost) {
    const std::string whole = sampleFile().bytes();
    const std::string rest = whole.substr(3 * SectorSize);  // from the Word stream's header
    ASSERT_TRUE(looksLikeWordStream(rest));
    // The start has to be named, because these bytes begin with the Word stream's header instead
    // of the compound file's.
    const Decoded decoded = decode(rest, 0, Word97Start::WordStream);
    EXPECT_EQ(wordsOf(decoded.lines), wordsOf(SampleLines));
    ASSERT_FALSE(decoded.reports.empty());
    EXPECT_EQ(decoded.reports[0].kind, "word document");
}

TEST(Word97Decoder, ReadsTheTextLookingRunsOfOtherCompoundFiles) {
    // A compound file whose text stream is not Word's (a spreadsheet's, a
    // presentation's): named otherwise, no Word header.
    std::string bytes = sampleFile().bytes();
    // Directory entries are 128 bytes long, so this is the second one, which holds the Word
    // stream.
    const std::size_t entry = 2 * SectorSize + 128;
    // "WordDocument" takes 26 bytes in UTF-16 with its closing zero and "Workbook" 18, so eight
    // zeros clear the rest of the old name. The explicit length 18 keeps the zero bytes of the
    // literal.
    bytes.replace(entry, 26,
                  std::string("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18) + std::string(8, '\0'));
    // The entry stores its name's length in bytes, closing zero included, so it has to change
    // along with the name.
    put16(bytes, entry + 64, 18);
    // Clears the mark that opens a Word header, so the stream cannot be recognised by its content
    // either.
    put16(bytes, 3 * SectorSize, 0);
    const Decoded decoded = decode(bytes);
    const auto words = wordsOf(decoded.lines);
    EXPECT_TRUE(isSubsequence(words, wordsOf(SampleLines)))
        << testing::PrintToString(decoded.lines);
    EXPECT_GE(words.size(), 15u);
    ASSERT_EQ(decoded.reports.size(), 2u);  // the file and its one text stream
    EXPECT_NE(decoded.reports[0].note.find("not a Word document"), std::string::npos);
    EXPECT_EQ(decoded.reports[1].name, "Workbook");
}

TEST(Word97Decoder, ReadsTheTextRunOfAWord95Document) {
    // Word 6 and 95 kept one 8-bit run of text from fcMin to fcMac, and a
    // header of another form.
    WordFile file = sampleFile();
    // Leaves one piece, which stands for the single run of text; hence only the first eight sample
    // lines are expected.
    file.pieces.resize(1);
    std::string bytes = file.bytes();
    const std::size_t wordAt = 3 * SectorSize;
    put16(bytes, wordAt + 0x02, 0x0068);
    // The same field that looksLikeWordStream is tested on below; zero there does not fit a Word
    // 97 header.
    put16(bytes, wordAt + 0x20, 0);
    const Decoded decoded = decode(bytes);
    EXPECT_EQ(decoded.lines, Lines(SampleLines.begin(), SampleLines.begin() + 8));
    ASSERT_FALSE(decoded.reports.empty());
    EXPECT_TRUE(decoded.reports[0].whole);
    EXPECT_NE(decoded.reports[0].note.find("Word 6 or 95"), std::string::npos);
}

TEST(Word97Decoder, GivesNoTextOfAnEncryptedDocument) {
    WordFile file = sampleFile();
    file.encrypted = true;
    const Decoded decoded = decode(file.bytes());
    // No lines may come out, yet a report must still say why.
    EXPECT_TRUE(decoded.lines.empty());
    ASSERT_FALSE(decoded.reports.empty());
    EXPECT_NE(decoded.reports[0].note.find("encrypted"), std::string::npos);
}

TEST(Word97Decoder, TellsAWordStreamFromOtherBytes) {
    const std::string stream = sampleFile().wordStream();
    EXPECT_TRUE(looksLikeWordStream(stream));
    // The first 200 bytes are too few to be judged a Word stream, even though they are genuine.
    EXPECT_FALSE(looksLikeWordStream(stream.substr(0, 200)));
    std::string other = stream;
    put16(other, 0x20, 0x99);  // not the count of its fixed part
    EXPECT_FALSE(looksLikeWordStream(other));
    // A Word header opens with 0xEC 0xA5, so here the first byte fits and the second does not.
    EXPECT_FALSE(looksLikeWordStream(std::string(1024, '\xEC')));
}

}  // namespace
