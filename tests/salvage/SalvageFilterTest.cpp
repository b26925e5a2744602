/*
 * Checks how SalvageFilter turns raw bytes into lines, for both import sets. The salvage helpers
 * feed an input in blocks, finish the filter and collect what its callback receives. The results
 * are compared with hand-written expectations and with reference, a byte-by-byte model of the same
 * rules, over single bytes and generated noise. The last two tests use receivers that throw, to
 * pin down how Feed and Finish pass a failure on.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "salvage/SalvageFilter.h"

namespace glimwick {
namespace {

using Lines = std::vector<std::string>;

constexpr ImportSet kBothSets[] = {ImportSet::PrintableSet, ImportSet::LetterSet};

// blockSize must not be 0, or the loop would never advance over a non-empty input.
Lines salvage(ImportSet set, const std::string& input, std::size_t blockSize) {
    Lines lines;
    // Each view is copied into a string of its own, so the collected lines do not depend on how
    // long the view stays valid.
    SalvageFilter filter(set, [&lines](std::string_view line) { lines.emplace_back(line); });
    for (std::size_t at = 0; at < input.size(); at += blockSize) {
        // substr stops at the end of the input, so the last block may be shorter than blockSize.
        filter.Feed(std::string_view(input).substr(at, blockSize));
    }
    filter.Finish();
    return lines;
}

Lines salvage(ImportSet set, const std::string& input) {
    // One more than the input's size, so a single Feed takes everything; an empty input goes
    // straight to Finish.
    return salvage(set, input, input.size() + 1);
}

// The rules written as plainly as possible, byte by byte.
Lines reference(ImportSet set, const std::string& input) {
    Lines lines;
    std::string pending;
    for (const char c : input) {
        // Unsigned, so the ranges compare values 0 to 255 whether or not plain char is signed.
        const auto b = static_cast<unsigned char>(c);
        const bool kept = set == ImportSet::LetterSet
                              ? (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '.' ||
                                    b == ',' || b == ' '
                              : b >= 0x20 && b <= 0x7E;
        if (kept)
            pending += c;
        // A cut comes with the 1025th kept character, not at the 1024th, and needs no CR. A CR
        // that follows directly still ends a line, now an empty one: 1025 characters and a CR give
        // two lines.
        if (b == '\r' || pending.size() > 1024) {
            lines.push_back(pending);
            pending.clear();
        }
    }
    // An unterminated tail counts as a line only if it holds something, so "abc\r" gives one line,
    // not two.
    if (!pending.empty())
        lines.push_back(pending);
    return lines;
}

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// One input with the lines expected from each set; name labels a failed comparison.
struct Case {
    const char* name;
    std::string input;
    Lines printable;
    Lines letters;
};

// Inputs holding a NUL pass their length explicitly, because a string built from a bare literal
// would end at the first NUL.
std::vector<Case> cases() {
    const Lines same = {};
    return {
        {"no bytes", "", {}, {}},
        {"CR LF lines", "abc\r\ndef\r\n", {"abc", "def"}, {"abc", "def"}},
        {"empty line kept, last unterminated",
         "abc\r\n\r\ndef",
         {"abc", "", "def"},
         {"abc", "", "def"}},
        {"two CRs", "\r\r", {"", ""}, {"", ""}},
        {"LF is no break", "abc\ndef\n", {"abcdef"}, {"abcdef"}},
        {"3000 characters",
         repeat('x', 3000),
         {repeat('x', 1025), repeat('x', 1025), repeat('x', 950)},
         {repeat('x', 1025), repeat('x', 1025), repeat('x', 950)}},
        {"1024 then CR", repeat('y', 1024) + "\r", {repeat('y', 1024)}, {repeat('y', 1024)}},
        {"1025 then CR",
         repeat('z', 1025) + "\r",
         {repeat('z', 1025), ""},
         {repeat('z', 1025), ""}},
        {"digits and punctuation", "Hello, World 123!", {"Hello, World 123!"}, {"Hello, World "}},
        {"tab dropped", "a\tb", {"ab"}, {"ab"}},
        {"high byte dropped", "caf\xE9", {"caf"}, {"caf"}},
        {"UTF-16LE", std::string("h\0i\0\r\0\n\0", 8), {"hi"}, {"hi"}},
        {"NUL and 0xFF", std::string("\0A\rB\xFF\r", 6), {"A", "B"}, {"A", "B"}},
        {"only dropped bytes", std::string("\x01\x02\x7F\x80\xFF\n\t", 7), {}, {}},
        {"dropped bytes with CRs",
         std::string("\x01\r\x02\x7F\r\x80\xFF\r", 8),
         {"", "", ""},
         {"", "", ""}},
        {"dropped bytes do not count",
         repeat('a', 1000) + repeat('\x01', 100) + "b\r",
         {repeat('a', 1000) + "b"},
         {repeat('a', 1000) + "b"}},
        {"CR right after a cut",
         repeat('q', 1025) + "\r\n",
         {repeat('q', 1025), ""},
         {repeat('q', 1025), ""}},
        {"LetterSet keeps no digits", "0123456789~!@#$", {"0123456789~!@#$"}, {}},
    };
}

TEST(SalvageFilter, LinesOfEveryCaseForBothSets) {
    for (const Case& c : cases()) {
        EXPECT_EQ(salvage(ImportSet::PrintableSet, c.input), c.printable) << c.name;
        EXPECT_EQ(salvage(ImportSet::LetterSet, c.input), c.letters) << c.name;
    }
}

TEST(SalvageFilter, SetsHoldExactlyTheirMembers) {
    int printable = 0;
    int letters = 0;
    for (int b = 0; b < 256; ++b) {
        printable += isMember(ImportSet::PrintableSet, static_cast<unsigned char>(b));
        letters += isMember(ImportSet::LetterSet, static_cast<unsigned char>(b));
        const std::string one(1, static_cast<char>(b));
        for (const ImportSet set : kBothSets) {
            EXPECT_EQ(salvage(set, one), reference(set, one)) << "byte " << b;
        }
    }
    // 0x20 to 0x7E is 126 - 32 + 1 = 95 values; the letters are 26 + 26, plus full stop, comma and
    // space.
    EXPECT_EQ(printable, 95);
    EXPECT_EQ(letters, 55);
}

// Inputs shaped to stress the cut rules: long runs, stray CRs, binary noise.
std::string generatedInput(std::mt19937& random, std::size_t size) {
    // CR stands twice among the 15 bytes, which doubles its chance of being drawn.
    static const std::string alphabet =
        std::string("aZ .,9~\r\r\n\t", 11) + std::string("\0\x7F\x80\xFF", 4);
    std::string input;
    input.reserve(size);
    std::uniform_int_distribution<int> mode(0, 3);
    while (input.size() < size) {
        const std::size_t run = std::uniform_int_distribution<std::size_t>(1, 3000)(random);
        // mode draws 0 to 3, so the default branch takes about half of the runs.
        switch (mode(random)) {
            case 0:  // random bytes
                for (std::size_t i = 0; i < run; ++i)
                    input += static_cast<char>(random());
                break;
            case 1:  // text without breaks
                input += std::string(run, 'k');
                break;
            default:  // a mix of interesting bytes
                for (std::size_t i = 0; i < run; ++i) {
                    input += alphabet[random() % alphabet.size()];
                }
        }
    }
    // The last run may overshoot, so the surplus is cut off.
    input.resize(size);
    return input;
}

TEST(SalvageFilter, BlockSizeHasNoEffect) {
    // The fixed seed makes a failure repeatable. The sizes share one generator, so changing the
    // list also changes the inputs drawn after that point.
    std::mt19937 random(20261215);
    // The sizes lie around the 2048-byte block: just under one, exactly one, exactly two, and
    // 6000, which leaves a part block. Blocks of 7 make a 1025-character cut fall inside a block,
    // as 1025 = 146 * 7 + 3.
    for (const std::size_t size : {0u, 1u, 2047u, 2048u, 4096u, 6000u, 50000u}) {
        const std::string input = generatedInput(random, size);
        for (const ImportSet set : kBothSets) {
            const Lines expected = reference(set, input);
            EXPECT_EQ(salvage(set, input), expected) << size;
            EXPECT_EQ(salvage(set, input, 2048), expected) << size;
            EXPECT_EQ(salvage(set, input, 1), expected) << size;
            EXPECT_EQ(salvage(set, input, 7), expected) << size;
        }
    }
}

TEST(SalvageFilter, FailingReceiverStopsFeedAtOnce) {
    std::vector<std::string> taken;
    SalvageFilter filter(ImportSet::PrintableSet, [&taken](std::string_view line) {
        // Accepts the first line and throws on the second, while "three" is still unread in the
        // same Feed.
        if (taken.size() == 1)
            throw std::runtime_error("full");
        taken.emplace_back(line);
    });
    EXPECT_THROW(filter.Feed("one\rtwo\rthree\r"), std::runtime_error);
    EXPECT_EQ(taken, Lines{"one"});
    // The filter is spent: nothing pending comes out later.
    EXPECT_THROW(filter.Finish(), std::logic_error);
    EXPECT_EQ(taken, Lines{"one"});
}

TEST(SalvageFilter, FailingReceiverStopsFinish) {
    int calls = 0;
    SalvageFilter filter(ImportSet::LetterSet, [&calls](std::string_view) {
        ++calls;
        throw std::runtime_error("full");
    });
    // Without a CR the text stays pending, so the receiver is first called from Finish.
    filter.Feed("tail");
    EXPECT_THROW(filter.Finish(), std::runtime_error);
    // Counted before the throw, so 1 shows that the failed line was not offered again.
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace glimwick
