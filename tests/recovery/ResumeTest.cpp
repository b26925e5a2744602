// Damaged deflate streams made here with zlib from a known text: the
// inflater gives back the text outside the damaged stretch, and never a
// byte that is not the original's at its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "recovery/ChecksumRepair.h"
#include "recovery/DamageCheck.h"
#include "recovery/DamagedInflater.h"
#include "recovery/DeflateSamples.h"
#include "recovery/FlipMend.h"
#include "recovery/Parts.h"
#include "support/TempDir.h"

#include <zlib.h>

namespace {

using glimwick::recovery::DamagedInflater;
using glimwick::recovery::findBlockStart;
using namespace glimwick::recovery::test;

// What a zip entry's header would say of `packed`, made from `text`.
glimwick::recovery::StreamChecksum checksumOf(const std::string& text, const std::string& packed) {
    glimwick::recovery::StreamChecksum c;
    c.crc32 =
        std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
    c.size = text.size();
    c.compressedSize = packed.size();
    return c;
}

struct Damage {
    enum class Kind { Zero, Flip };
    Kind kind;
    double at;             // where, as a share of the stream
    std::size_t size = 0;  // bytes zeroed, or bits flipped (spread out)
};

struct Case {
    const char* name;
    DeflateOptions options;
    std::vector<Damage> damage;
    double recall;  // of the text outside the damaged stretch
    // Tolerated: a flipped bit can turn a symbol into another valid one of the
    // same length, a literal or a copy from elsewhere; nothing in the stream
    // tells (only the container's checksum would), and later copies repeat it.
    std::size_t wrongBytes;
    bool prose = false;
    std::size_t textSize = 300000;
    unsigned seed = 9;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

struct Damaged {
    std::string bytes;
    std::uint64_t firstBit = UINT64_MAX;
    std::uint64_t lastBit = 0;
};

Damaged applyDamage(const std::string& packed, const std::vector<Damage>& damage) {
    Damaged d{packed};
    std::mt19937 random(11);
    for (const Damage& x : damage) {
        const std::size_t at = std::size_t(double(packed.size()) * x.at);
        if (x.kind == Damage::Kind::Zero) {
            for (std::size_t i = at; i < at + x.size && i < packed.size(); ++i)
                d.bytes[i] = 0;
            d.firstBit = std::min<std::uint64_t>(d.firstBit, at * 8);
            d.lastBit = std::max<std::uint64_t>(d.lastBit, (at + x.size) * 8);
        } else {
            for (std::size_t k = 0; k < x.size; ++k) {
                const std::uint64_t bit = at * 8 + k * 40009 + random() % 64;
                d.bytes[bit / 8] = char(d.bytes[bit / 8] ^ (1 << (bit % 8)));
                d.firstBit = std::min(d.firstBit, bit);
                d.lastBit = std::max(d.lastBit, bit + 1);
            }
        }
    }
    return d;
}

class DamagedStream : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedStream, GivesBackTheTextOutsideTheDamageAndNothingElse) {
    const Case& c = GetParam();
    const std::string text =
        c.prose ? sampleProse(c.textSize, c.seed) : sampleXml(c.textSize, c.seed);
    const std::string packed = rawDeflate(text, c.options);
    const StreamMap map(packed);
    const Damaged damaged = applyDamage(packed, c.damage);

    RunSink sink;
    DamagedInflater inflater(sink);
    feedAll(inflater, damaged.bytes, 4096);

    const Verdict v = checkOutput(sink, inflater, map, text);
    EXPECT_EQ(v.misplaced, 0u);
    EXPECT_LE(v.wrong, c.wrongBytes);
    const auto [skipFrom, skipTo] = map.outputOf(damaged.firstBit, damaged.lastBit);
    const double recall = recallOutside(v, 0, text.size(), skipFrom, skipTo);
    EXPECT_GE(recall, c.recall) << "damaged output " << skipFrom << ".." << skipTo;
    EXPECT_FALSE(inflater.whole());
    EXPECT_FALSE(inflater.damage().empty());
    EXPECT_TRUE(inflater.ended());
}

const DeflateOptions kDefault{};
const DeflateOptions kSmallBlocks{6, Z_DEFAULT_STRATEGY, 1};

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedStream,
    // Recall is of the bytes outside the damaged stretch: bytes copied from
    // the lost stretch (and copies of those) cannot come back, and in a text
    // this repetitive they are many.
    ::testing::Values(
        Case{"zeroed16", kDefault, {{Damage::Kind::Zero, 0.4, 16}}, 0.95, 0},
        Case{"zeroed256", kDefault, {{Damage::Kind::Zero, 0.4, 256}}, 0.85, 0},
        Case{"zeroed4096", kDefault, {{Damage::Kind::Zero, 0.4, 4096}}, 0.45, 0},
        Case{"zeroedTwice",
             kSmallBlocks,
             {{Damage::Kind::Zero, 0.3, 512}, {Damage::Kind::Zero, 0.7, 2048}},
             0.55,
             0},
        // Decoding resumes at a block not far before the second stretch; read
        // on into the zeros, the walk's copies made a wrong count of lost
        // bytes fit the first.
        Case{"zeroedTwiceSmallText",
             {5, Z_DEFAULT_STRATEGY, 6},
             {{Damage::Kind::Zero, 0.555, 126}, {Damage::Kind::Zero, 0.594, 188}},
             0.5,
             0,
             false,
             55296,
             2},
        Case{"zeroedLevel1", {1}, {{Damage::Kind::Zero, 0.5, 300}}, 0.6, 0},
        Case{"zeroedLevel9", {9}, {{Damage::Kind::Zero, 0.5, 300}}, 0.9, 0},
        Case{"zeroedFiltered", {9, Z_FILTERED}, {{Damage::Kind::Zero, 0.5, 1000}}, 0.8, 0},
        Case{"zeroedFixed", {6, Z_FIXED}, {{Damage::Kind::Zero, 0.5, 1000}}, 0.8, 0},
        Case{"zeroedHuffmanOnly", {6, Z_HUFFMAN_ONLY}, {{Damage::Kind::Zero, 0.5, 1000}}, 0.95, 0},
        Case{"zeroedStored", {0}, {{Damage::Kind::Zero, 0.5, 1000}}, 0.95, 0},
        Case{"zeroedManyBlocks", kSmallBlocks, {{Damage::Kind::Zero, 0.5, 4096}}, 0.55, 0},
        Case{"flip1", kDefault, {{Damage::Kind::Flip, 0.45, 1}}, 0.95, 250},
        Case{"flip3", kDefault, {{Damage::Kind::Flip, 0.2, 3}}, 0.9, 750},
        Case{"flipManyBlocks", kSmallBlocks, {{Damage::Kind::Flip, 0.3, 4}}, 0.85, 1000},
        Case{"zeroedProse", kDefault, {{Damage::Kind::Zero, 0.3, 2048}}, 0.6, 0, true},
        Case{"flipsInProse", kDefault, {{Damage::Kind::Flip, 0.1, 6}}, 0.9, 1500, true}),
    [](const auto& info) { return info.param.name; });

// A flipped bit that shifts every later copy out of step, and that setting
// one bit right alone explains, is set right: nothing is lost.
TEST(FlippedBit, IsSetRightWhereOneBitAloneExplainsTheDamage) {
    const std::string text = sampleProse(300000, 5);
    const std::string packed = rawDeflate(text);
    const StreamMap map(packed);
    for (const int k : {8, 9, 10, 14, 20, 21}) {
        const std::uint64_t bit = std::uint64_t(packed.size()) * 8 * unsigned(k) / 41 + 13;
        std::string damaged = packed;
        damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
        RunSink sink;
        DamagedInflater inflater(sink);
        feedAll(inflater, damaged, 4096);
        EXPECT_EQ(sink.text(), text) << "flip at bit " << bit;
        ASSERT_EQ(inflater.damage().size(), 1u);
        EXPECT_EQ(inflater.damage()[0].lostOutput, 0u);
        EXPECT_EQ(inflater.damage()[0].damagedAt, bit / 8);
        EXPECT_FALSE(inflater.whole());
    }
}

// Three flipped bits in a stream whose checksum is known, as a zip entry's
// is: decoding sets right the ones that show (where it cannot tell between
// a few bits, the checksum chooses) and the checksum finds one that shows
// nowhere; the stream comes back whole.
TEST(FlippedBits, SeveralInAStreamWithAChecksumAllComeBack) {
    for (const auto& [prose, seed] :
         std::vector<std::pair<bool, unsigned>>{{false, 4}, {true, 1}, {false, 8}, {true, 5}}) {
        const std::string text = prose ? sampleProse(60000, seed) : sampleXml(60000, seed);
        const std::string packed = rawDeflate(text);
        std::string damaged = packed;
        std::mt19937 random(seed);
        for (const double at : {0.25, 0.5, 0.75}) {
            const std::uint64_t bit = std::uint64_t(double(packed.size() * 8) * at) + random() % 64;
            damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
        }
        RunSink sink;
        DamagedInflater inflater(sink);
        inflater.holdForChecksum();
        feedAll(inflater, damaged, 4096);
        inflater.settle(checksumOf(text, packed));
        EXPECT_TRUE(sink.text() == text) << "seed " << seed;
        ASSERT_EQ(inflater.damage().size(), 3u) << "seed " << seed;
        for (const auto& d : inflater.damage())
            EXPECT_TRUE(d.mended) << "seed " << seed;
    }
}

// Two flips a few hundred bytes apart that both decode on silently leave
// output of another length that no single flip explains, and each shows
// only by a copy or two out of step. Decoded again, looking into every such
// copy, many are set right, and the checksum confirms them. (LibreOffice's
// XML deflated as it deflates it; the walk alone sets right 1 of these 20
// pairs.)
TEST(FlippedBits, TwoThatShiftTheOutputAreSetRightByLookingCloser) {
    const std::string text =
        glimwick::testing::readBytes(std::string(GLIMWICK_RECOVERY_FIXTURES) + "/sample.fodt");
    const std::string packed = rawDeflate(text);
    const glimwick::recovery::StreamChecksum expected = checksumOf(text, packed);
    const std::uint64_t bits = packed.size() * 8;
    int pairs = 0;
    int whole = 0;
    for (std::uint64_t a = bits / 10; a < bits && pairs < 20; a += 97) {
        for (std::uint64_t b = a + 2400; b < a + 2600 && b < bits && pairs < 20; b += 13) {
            std::string damaged = packed;
            damaged[a / 8] = char(damaged[a / 8] ^ (1 << (a % 8)));
            damaged[b / 8] = char(damaged[b / 8] ^ (1 << (b % 8)));
            std::vector<std::uint8_t> out;
            if (!glimwick::recovery::flate::inflateWhole(damaged, 2 * text.size(), out) ||
                out.size() == text.size())
                continue;
            ++pairs;
            RunSink sink;
            DamagedInflater inflater(sink);
            inflater.holdForChecksum();
            feedAll(inflater, damaged, 4096);
            inflater.settle(expected);
            if (sink.text() != text)
                continue;
            ++whole;
            EXPECT_FALSE(inflater.checksumFailed());
            EXPECT_FALSE(inflater.damage().empty());
        }
    }
    EXPECT_GE(whole, 5);
}

// LibreOffice's text part of a long document with four flips (see
// fixtures/README.md): one that shifts nothing, one that stops decoding,
// another that shifts nothing and one that moves the symbols. The checksum
// cannot tell the two that shift nothing; decoding again, looking into
// every copy out of step, sets the other two right where they show, with
// the text before each copy that shows them to tell how its copies read.
TEST(FlippedBits, AStopAndAMoveBesideFlipsThatShiftNothingLeaveTheTextInPlace) {
    const std::string damaged = glimwick::testing::readBytes(
        std::string(GLIMWICK_RECOVERY_FIXTURES) + "/four-flips.deflate");
    ASSERT_EQ(damaged.size(), 11653u);
    std::string packed = damaged;
    for (const std::uint64_t bit : {6535, 21827, 31603, 45205})
        packed[bit / 8] = char(packed[bit / 8] ^ (1 << (bit % 8)));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(glimwick::recovery::flate::inflateWhole(packed, 1 << 20, out));
    const std::string text(out.begin(), out.end());
    RunSink sink;
    DamagedInflater inflater(sink);
    inflater.holdForChecksum();
    feedAll(inflater, damaged, 4096);
    inflater.settle(checksumOf(text, packed));
    const Verdict v = checkOutput(sink, inflater, StreamMap(packed), text);
    const auto recalled = std::size_t(std::count(v.recalled.begin(), v.recalled.end(), true));
    EXPECT_GE(recalled * 100, text.size() * 95);
    EXPECT_LE(v.wrong * 100, v.known);
}

// A flip in the block's header, with two flips in the data that change a
// byte each and shift nothing: no flip alone reads the header and makes
// the checksum match, so the checksum confirms nothing. The header is read
// with every one-bit flip that lets the stream decode whole to its size;
// what they agree on is the output of the stream with the header set right
// (its two changed bytes included, as for any flip that shows nowhere), and
// nothing else is handed on as known. Where several flips read it, bytes
// they disagree on are unknown.
TEST(FlippedBits, AHeaderFlipBesideSilentOnesIsReadByTheFlipsThatDecodeWhole) {
    using namespace glimwick::recovery::flate;
    const auto flipped = [](std::string bytes, std::initializer_list<std::uint64_t> bits) {
        for (const std::uint64_t bit : bits)
            bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
        return bytes;
    };
    const auto inflated = [](const std::string& stream, std::size_t size) {
        std::vector<std::uint8_t> out;
        return inflateWhole(stream, 2 * size, out) ? std::string(out.begin(), out.end())
                                                   : std::string();
    };
    for (const unsigned seed : {2u, 5u}) {
        SCOPED_TRACE(seed);
        const std::string text = sampleXml(20000, seed);
        const std::string packed = rawDeflate(text);
        const BitSpan in{reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), 0};
        BlockHeader header;
        BlockCodes codes;
        ASSERT_EQ(readBlockHeader(in, 0, header, codes), Step::Ok);
        // A flip that changes one byte, from a share of the stream on.
        const auto silentFrom = [&](double share) {
            for (auto bit = std::uint64_t(double(packed.size() * 8) * share);
                 bit < packed.size() * 8; ++bit) {
                const std::string out = inflated(flipped(packed, {bit}), text.size());
                if (out.size() == text.size() &&
                    std::inner_product(out.begin(), out.end(), text.begin(), 0, std::plus<>(),
                                       std::not_equal_to<>()) == 1)
                    return bit;
            }
            return std::uint64_t(0);
        };
        const std::uint64_t a = silentFrom(0.4), b = silentFrom(0.8);
        ASSERT_TRUE(a > 0 && b > 0);
        const std::string settled = inflated(flipped(packed, {a, b}), text.size());
        int read = 0, mostlyKnown = 0;
        for (std::uint64_t h = 20; h < header.end && read < 3; h += 37) {
            const std::string damaged = flipped(packed, {h, a, b});
            if (!inflated(damaged, text.size()).empty())
                continue;  // the header still reads: not this case
            RunSink sink;
            DamagedInflater inflater(sink);
            inflater.holdForChecksum();
            // As a zip entry does: the bytes its sizes say are the stream's.
            const std::size_t used = inflater.feed(damaged);
            inflater.keepAfterEnd(std::string_view(damaged).substr(used));
            inflater.settle(checksumOf(text, packed));
            if (sink.text() == text)
                continue;  // every flip found after all
            ASSERT_EQ(sink.total, text.size()) << "header bit " << h;
            std::size_t at = 0, known = 0;
            for (const RunSink::Run& run : sink.runs) {
                if (!run.unknown) {
                    EXPECT_EQ(run.bytes, settled.substr(at, run.bytes.size()))
                        << "header bit " << h << ", at " << at;
                    known += run.bytes.size();
                }
                at += run.unknown ? run.count : run.bytes.size();
            }
            mostlyKnown += known > text.size() / 2;
            ASSERT_FALSE(inflater.damage().empty());
            EXPECT_GT(inflater.damage().front().agreedFlips, 0u);
            ++read;
        }
        EXPECT_GT(read, 0);
        // Where other flips read the header as cleanly, less is known.
        EXPECT_GE(mostlyKnown, read - 1);
    }
}

// Where the data decodes cleanly as it stands (a false alarm), no bit is
// "set right": the mend would be the damage.
TEST(FlippedBits, DataThatDecodesCleanlyIsNeverMended) {
    using namespace glimwick::recovery::flate;
    const std::string text = sampleProse(60000, 3);
    const std::string packed = rawDeflate(text);
    const BitSpan in{reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), 0};
    BlockHeader header;
    BlockCodes codes;
    ASSERT_EQ(readBlockHeader(in, 0, header, codes), Step::Ok);
    const std::vector<std::uint8_t> lost(text.size(), 0);
    FlipQuestion q;
    q.in = in;
    q.codes = &codesOf(header, codes);
    q.finalBlock = header.final;
    q.text = {reinterpret_cast<const std::uint8_t*>(text.data()), lost.data(), 0, text.size()};
    q.inputEnds = true;
    std::uint64_t bit = header.end;
    std::uint64_t out = 0;
    for (int i = 0; i < 3000; ++i) {
        Symbol s;
        ASSERT_EQ(decodeSymbol(in, bit, *q.codes, s), Step::Ok);
        q.starts.push_back({bit, out});
        bit += s.bits;
        out += s.produces();
    }
    for (std::size_t at = 200; at < 3000; at += 50) {
        q.trouble = q.starts[at].bit;
        EXPECT_FALSE(findFlip(q).has_value()) << "trouble at symbol " << at;
    }
}

// Feeds damaged bytes in pieces of 4 KiB; every byte handed on as known
// must be the original's at its place.
Verdict inflateExactly(DamagedInflater& inflater, const RunSink& sink, const std::string& damaged,
                       const StreamMap& map, const std::string& text) {
    feedAll(inflater, damaged, 4096);
    const Verdict v = checkOutput(sink, inflater, map, text);
    EXPECT_EQ(v.misplaced, 0u);
    EXPECT_EQ(v.wrong, 0u);
    return v;
}

// A flip that stops decoding in the very symbol it lies in: decoding fails
// at that symbol's first bit, before the flipped one. The bits of the
// symbol that could not be read are searched too: it is set right, and no
// byte is handed on wrong.
TEST(FlippedBit, IsSetRightWhereDecodingFailsInTheSymbolItLiesIn) {
    using namespace glimwick::recovery::flate;
    for (const bool prose : {true, false}) {
        SCOPED_TRACE(prose ? "prose" : "markup");
        const std::string text = prose ? sampleProse(20000, 3) : sampleXml(20000, 3);
        const std::string packed = rawDeflate(text);
        const StreamMap map(packed);
        ASSERT_EQ(map.blockStarts().size(), 1u);
        const BitSpan original{reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(),
                               0};
        BlockHeader header;
        BlockCodes codes;
        ASSERT_EQ(readBlockHeader(original, 0, header, codes), Step::Ok);
        int flips = 0;
        int whole = 0;
        const std::uint64_t from = packed.size() * 8 * 4 / 10;
        for (std::uint64_t bit = from; bit < from + 600; ++bit) {
            const std::uint64_t start = map.symbolHolding(bit);
            std::string damaged = packed;
            damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
            const BitSpan in{reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size(),
                             0};
            // Unreadable, or a copy from before the stream began.
            Symbol s;
            std::uint64_t out = 0;
            const bool fails =
                start != bit && map.outputAt(start, out) &&
                (decodeSymbol(in, start, codesOf(header, codes), s) == Step::Invalid ||
                 (s.kind == Symbol::Kind::Copy && s.distance > out));
            if (!fails)
                continue;
            ++flips;
            RunSink sink;
            DamagedInflater inflater(sink);
            inflater.declaredStream();
            inflateExactly(inflater, sink, damaged, map, text);
            whole += sink.text() == text;
        }
        // Where a few bits could each be the flip (a distance's extra bits),
        // the bytes they disagree on are unknown; at least half come back whole.
        EXPECT_GT(flips, 0);
        EXPECT_GE(2 * whole, flips);
    }
}

// The first bytes of a stream are lost: decoding starts at the first block
// that begins after them, and output copied from before it is unknown.
class HeadLost : public ::testing::TestWithParam<std::tuple<int, double>> {};

TEST_P(HeadLost, EveryBlockFromTheFirstWholeHeaderOnComesBack) {
    const auto [memLevel, share] = GetParam();
    const std::string text = sampleXml(300000, 4);
    const std::string packed = rawDeflate(text, {6, Z_DEFAULT_STRATEGY, memLevel});
    const StreamMap map(packed);
    const std::size_t lost = std::size_t(double(packed.size()) * share);
    const std::string rest = packed.substr(lost);

    const auto start = findBlockStart(rest);
    const auto firstWhole = std::find_if(map.blockStarts().begin(), map.blockStarts().end(),
                                         [lost](std::uint64_t bit) { return bit >= lost * 8; });
    if (firstWhole == map.blockStarts().end()) {
        EXPECT_FALSE(start.has_value());  // the last block's head is lost: nothing starts
        return;
    }
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(*start + lost * 8, *firstWhole);

    RunSink sink;
    DamagedInflater inflater(sink, {}, unsigned(*start % 8), true);
    feedAll(inflater, std::string_view(rest).substr(*start / 8), 3000);
    const Verdict v = checkOutput(sink, inflater, map, text, lost + *start / 8, *start % 8);
    EXPECT_EQ(v.misplaced, 0u);
    EXPECT_EQ(v.wrong, 0u);
    std::uint64_t from = 0;
    map.outputAt(*firstWhole, from);
    // Output copied from before the start is unknown, and so are copies of it:
    // in markup this repetitive, most of it. What comes back is right.
    EXPECT_GE(recallOutside(v, from, text.size(), 0, 0), 0.05);
    EXPECT_TRUE(inflater.ended());
}

INSTANTIATE_TEST_SUITE_P(Table, HeadLost,
                         ::testing::Combine(::testing::Values(1, 8),
                                            ::testing::Values(0.05, 0.3, 0.62)));

// The head is wiped rather than cut off: the inflater finds the next block
// itself, since a wiped stretch cannot be mistaken for garbage input.
TEST(HeadWiped, DecodingGoesOnFromTheFirstBlockAfterTheZeros) {
    const std::string text = sampleXml(300000, 6);
    std::string packed = rawDeflate(text, {6, Z_DEFAULT_STRATEGY, 2});
    const StreamMap map(packed);
    std::fill(packed.begin(), packed.begin() + 4096, '\0');
    RunSink sink;
    DamagedInflater inflater(sink);
    const Verdict v = inflateExactly(inflater, sink, packed, map, text);
    ASSERT_EQ(inflater.damage().size(), 1u);
    EXPECT_TRUE(inflater.damage()[0].resumed);
    EXPECT_GT(v.known, text.size() / 10);  // much of the rest copies what was wiped
}

// An e-book's chapter as LibreOffice wrote it (see fixtures/README.md), 4 KiB
// of it zeroed: two counts of the bytes the stretch made fit the copies after
// it about as well. Decoded with each, the copies after going on stop where
// matching stops for the right one only, and decoding goes on with it.
struct Chapter {
    std::string packed;
    std::string text;
};

Chapter chapter() {
    Chapter c;
    c.packed =
        glimwick::testing::readBytes(std::string(GLIMWICK_RECOVERY_FIXTURES) + "/chapter.deflate");
    std::vector<std::uint8_t> whole;
    if (glimwick::recovery::flate::inflateWhole(c.packed, 1 << 20, whole))
        c.text.assign(whole.begin(), whole.end());
    return c;
}

TEST(WipedChapter, OfTwoCountsThatFitAlikeTheOneThatKeepsCopiesInStepIsTaken) {
    const auto [packed, text] = chapter();
    ASSERT_EQ(packed.size(), 10546u);
    ASSERT_EQ(text.size(), 33637u);
    const StreamMap map(packed);
    std::string damaged = packed;
    std::fill(damaged.begin() + 4699, damaged.begin() + 8795, '\0');
    RunSink sink;
    DamagedInflater inflater(sink);
    const Verdict v = inflateExactly(inflater, sink, damaged, map, text);
    ASSERT_EQ(inflater.damage().size(), 1u);
    EXPECT_TRUE(inflater.damage()[0].resumed);
    EXPECT_GT(v.known, 15000u);  // 13 438 before the stretch; the rest copies what it made
}

// The same chapter zeroed from 2 753 bytes in, as another of LibreOffice's
// e-books had it: too few copies after the stretch reach back past the
// 14 675 bytes it made to place what follows. The zip entry's data
// descriptor after the stream tells the chapter's size, and with it the
// count, where the copies agree with it.
TEST(WipedChapter, TheSizeInTheDescriptorAfterTheStreamPlacesWhatFollowsTheStretch) {
    const auto [packed, text] = chapter();
    ASSERT_EQ(text.size(), 33637u);
    const StreamMap map(packed);
    std::string damaged = packed;
    std::fill(damaged.begin() + 2753, damaged.begin() + 6849, '\0');
    const auto le32 = [](std::uint32_t v) {
        std::string out(4, '\0');
        for (int k = 0; k < 4; ++k)
            out[std::size_t(k)] = char(v >> (8 * k));
        return out;
    };
    const std::uint32_t crc =
        std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
    struct Case {
        std::uint32_t size;
        bool resumed;
    };
    for (const Case c :
         {Case{std::uint32_t(text.size()), true}, Case{std::uint32_t(text.size() + 100), false}}) {
        SCOPED_TRACE(c.size);
        const std::string descriptor =
            "PK\x07\x08" + le32(crc) + le32(std::uint32_t(packed.size())) + le32(c.size);
        RunSink sink;
        DamagedInflater inflater(sink);
        inflater.expectSizeAfter(glimwick::recovery::zipDescriptorSize);  // as a zip entry does
        const Verdict v = inflateExactly(inflater, sink, damaged + descriptor, map, text);
        ASSERT_EQ(inflater.damage().size(), 1u);
        EXPECT_EQ(inflater.damage()[0].resumed, c.resumed);
        if (c.resumed) {
            EXPECT_GT(v.known, 9000u);  // 7 365 before the stretch
        }
    }
}

// Cut a few bytes into a wiped stretch: too few zeros to be told from a
// stream's own bytes, yet they decode as codes of the block. None of what
// they make is handed on; everything before them is.
class CutInZeros : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

TEST_P(CutInZeros, NothingReadFromTheZerosIsHandedOn) {
    const auto [strategy, zeros] = GetParam();
    const std::string text = sampleXml(20000, 3);
    const std::string packed = rawDeflate(text, {5, strategy, 1});
    const StreamMap map(packed);
    const std::size_t at = packed.size() / 2;
    std::string damaged = packed.substr(0, at + zeros);
    std::fill(damaged.begin() + std::ptrdiff_t(at), damaged.end(), '\0');

    RunSink sink;
    DamagedInflater inflater(sink);
    const Verdict v = inflateExactly(inflater, sink, damaged, map, text);
    const auto before = map.outputOf(at * 8, at * 8 + 1).first;
    EXPECT_GE(recallOutside(v, 0, before, 0, 0), 0.99);
    EXPECT_FALSE(inflater.whole());
}

INSTANTIATE_TEST_SUITE_P(Table, CutInZeros,
                         ::testing::Combine(::testing::Values(Z_DEFAULT_STRATEGY, Z_FILTERED,
                                                              Z_HUFFMAN_ONLY),
                                            ::testing::Values(std::size_t(4), std::size_t(12))));

TEST(FindBlockStart, FindsNothingInRandomBytesOrPlainText) {
    std::mt19937_64 random(3);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes)
        c = char(random());
    EXPECT_FALSE(findBlockStart(bytes).has_value());
    EXPECT_FALSE(findBlockStart(sampleXml(200000, 2)).has_value());
    EXPECT_FALSE(findBlockStart(std::string(100000, '\0')).has_value());
}

}  // namespace
