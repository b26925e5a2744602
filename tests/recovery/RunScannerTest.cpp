/*
 * Drives the run scanner over byte strings built in memory and compares the lines it hands to a
 * collecting sink with those expected. The scan helper is the path the tests share: it splits the
 * data at the given cuts, passes consecutive ranges to one scanner, closes the last run and
 * returns the lines. Words are planted among zeros or seeded random bytes, so position,
 * surroundings and cuts vary while the expected lines stay fixed. The remaining tests bound the
 * length of pieces and the number of chance lines.
 */
#include "recovery/RunScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using glimwick::recovery::LineSink;
using glimwick::recovery::RunScanner;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

struct Collect : LineSink {
    Lines lines;
    // Stores a copy, because the view may point into a buffer that scan drops before the lines are
    // compared.
    void line(std::string_view utf8) override { lines.emplace_back(utf8); }
};

// Scans data in one call, or in consecutive calls ending at cuts; copies:
// each call sees its own bytes and 64 on either side, as the scanner's
// buffer holds them after it moved on.
Lines scan(std::string_view data, const std::vector<std::size_t>& cuts = {}, bool copies = false) {
    Collect sink;
    RunScanner runs(sink);
    std::size_t from = 0;
    // The cuts must ascend and stay within the data: to - from is unsigned and would wrap if an
    // end lay before the previous one.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(data.size());
    for (const std::size_t to : ends) {
        if (copies) {
            const std::size_t before = std::min<std::size_t>(from, 64);
            // With from 100 and to 150, before is 64, the piece holds bytes 36 to 213 and the call
            // covers 64 to 114 within it. Near the end of the data substr shortens the 64 bytes
            // behind.
            const std::string piece(data.substr(from - before, to - from + before + 64));
            runs.scan(piece, before, before + to - from);
        } else {
            runs.scan(data, from, to);
        }
        from = to;
    }
    // Input such as "tab\tseparated words" stops inside a run, so the run has to be closed before
    // the lines are read.
    runs.breakRun();
    return sink.lines;
}

std::string randomBytes(std::size_t n, unsigned seed) {
    // The standard fixes this generator's output, so a seed gives the same bytes on each platform
    // and a failing case can be repeated.
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (auto& c : bytes)
        c = char(random() % 256);
    return bytes;
}

TEST(RunScanner, RunsOfPrintableCharactersAreLinesAndShortOnesOnlyWhenTheyReadAsText) {
    struct Case {
        std::string input;
        Lines lines;
    };
    // Built by count, since a plain "\0" literal would convert to an empty string.
    const std::string nul(1, '\0');
    const Case cases[] = {
        {nul + "Bread and butter" + nul, {"Bread and butter"}},
        {nul + "Bread" + nul, {"Bread"}},
        {nul + "the cat" + nul, {"the cat"}},
        {nul + "x7#q" + nul + "Ab1x" + nul + "bcdf" + nul + "hELLo" + nul, {}},
        {nul + "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1" + nul,
         {"\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1"}},
        {nul + "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae" + nul,
         {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae"}},
        {nul + "Caf\xc3\xa9s" + nul, {}},  // a word broken by a letter beyond ASCII
        {"line one\r\nline two\rthird\n", {"line one", "line two", "third"}},
        {"good text here\xc3(more words here", {"good text here", "(more words here"}},
        {"tab\tseparated words", {"tab\tseparated words"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan(c.input), c.lines) << c.input;
}

TEST(RunScanner, AShortRunIsJudgedAloneWhereverItFalls) {
    // Words that read as text come back at every offset in a chunk and
    // across chunks; beside binary bytes on both sides they are chance.
    const std::string words[] = {"Bread",
                                 "the cat",
                                 "TOWN",
                                 "M\xc3\xa9nage",
                                 "\xd0\x94\xd0\xbe\xd0\xbc\xd0\xb0",
                                 "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae"};
    const std::string binary = randomBytes(48, 5);
    for (const std::string& word : words) {
        for (std::size_t at = 0; at < 140; ++at) {
            std::string quiet(at, '\0');
            quiet += word + std::string(70, '\0');
            EXPECT_EQ(scan(quiet), Lines{word}) << word << " at " << at;
            std::string noisy = randomBytes(at, unsigned(at)) + binary.substr(0, 40);
            // The control bytes keep printable noise from joining the word. Otherwise a longer
            // line could make the exact count zero without the word having been judged alone.
            noisy += std::string(1, '\x01') + word + '\x02' + binary;
            const Lines lines = scan(noisy);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), word), 0) << word << " at " << at;
        }
    }
}

TEST(RunScanner, ARunFarIntoAScanIsJudgedAsAtItsStart) {
    // Past the first chunks, where chunks of bytes that hold no text are
    // judged several at a time: a word at every place among them and
    // across their edges comes back amid zeros, and amid binary bytes only
    // when it is long enough to be sure.
    struct Case {
        std::string word;
        bool amidBinary;
    };
    const Case cases[] = {
        {"Bread", false},
        {"the cat", false},
        {"TOWN", false},
        {"M\xc3\xa9nage", false},
        {"\xd0\x94\xd0\xbe\xd0\xbc\xd0\xb0", false},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae", false},
        {"\xf0\xa0\x80\x80\xf0\xa0\x80\x81\xf0\xa0\x80\x82\xf0\xa0\x80\x83", false},
        {"harbour lights", true},
    };
    const std::string binary = randomBytes(48, 5);
    for (const Case& c : cases) {
        for (std::size_t at = 200; at < 600; ++at) {
            std::string quiet(at, '\0');
            quiet += c.word + std::string(300, '\0');
            EXPECT_EQ(scan(quiet), Lines{c.word}) << c.word << " at " << at;
            // The noise totals at bytes, 40 of them from binary, so the word starts at at + 1.
            // Starting the loop at 200 keeps at - 40 from wrapping.
            std::string noisy = randomBytes(at - 40, unsigned(at)) + binary.substr(0, 40);
            noisy += std::string(1, '\x01') + c.word + '\x02' + binary + randomBytes(300, 9);
            const Lines lines = scan(noisy);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), c.word), c.amidBinary ? 1 : 0)
                << c.word << " at " << at;
        }
    }
}

TEST(RunScanner, TheCutIntoCallsChangesNothing) {
    std::string input;
    for (int i = 0; i < 40; ++i) {
        input += randomBytes(97 + i * 13, unsigned(i));
        // The s suffix keeps the zero bytes inside these literals, which a conversion from a
        // character pointer would cut at the first one.
        input += i % 3 ? "\0Harbour lights\0"s : "\0the map and the key\r\n"s;
        input += "\0\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1\0"s;
        input += std::string(i * 7, 'a') + "\n";
    }
    const Lines whole = scan(input);
    // Keeps the comparisons below from passing on an almost empty result: 80 phrases are planted.
    ASSERT_GT(whole.size(), 60u);
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::size_t> cuts;
        // The first cut may be 0, which makes an empty first call. Later ones lie 1 to 300 bytes
        // apart, so some fall inside words and characters.
        for (std::size_t at = random() % 200; at < input.size(); at += 1 + random() % 300)
            cuts.push_back(at);
        EXPECT_EQ(scan(input, cuts), whole) << round;
        EXPECT_EQ(scan(input, cuts, true), whole) << round;
    }
}

TEST(RunScanner, ALongRunGoesOnInPiecesWithNothingLost) {
    std::string text;
    while (text.size() < 3 * RunScanner::MaxRunBytes)
        text += "words of a long line \xc3\xa9t\xc3\xa9 ";
    for (const bool copies : {false, true}) {
        // Cuts 70000 and 70001 make a call of a single byte. The last cut needs a text of at least
        // 150000 bytes, so a much smaller MaxRunBytes calls for smaller cuts.
        const Lines lines = scan(text, {1000, 70000, 70001, 150000}, copies);
        ASSERT_GT(lines.size(), 2u);
        std::string joined;
        for (const auto& line : lines) {
            EXPECT_LE(line.size(), RunScanner::MaxRunBytes + 64);
            joined += line;
        }
        // Equality also rules out repeated bytes and spaces trimmed where one piece meets the
        // next.
        EXPECT_EQ(joined, text);
    }
}

TEST(RunScanner, RandomBytesGiveFewLines) {
    // That is 1048576 bytes, so the bound allows less than one chance line per 10 KiB.
    EXPECT_LT(scan(randomBytes(1 << 20, 3)).size(), 100u);
}

}  // namespace
