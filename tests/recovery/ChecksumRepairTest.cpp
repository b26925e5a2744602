// Flipped bits in deflate streams whose checksum is known, as in a zip
// entry: the checksum tells which bits, and what it finds is always exactly
// the original; where it cannot tell, it finds nothing.
#include "recovery/ChecksumRepair.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "recovery/DeflateSamples.h"
#include "recovery/RecoveryEngine.h"
#include "support/TempDir.h"
#include "support/ZipMaker.h"

namespace {

using namespace glimwick::recovery::flate;
using namespace glimwick::recovery::test;
using glimwick::ImportSet;
using glimwick::recovery::PartReport;
using glimwick::recovery::PartReporter;
using glimwick::recovery::RecoveryEngine;
using glimwick::testing::readBytes;
using glimwick::testing::ZipEntry;
using glimwick::testing::ZipMaker;

Checksum checksumOf(const std::string& text) {
    return {
        std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()))),
        text.size()};
}

void flip(std::string& bytes, std::uint64_t bit) {
    bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
}

// The stream with `bits` flipped inflates to exactly `text`.
bool inflatesTo(std::string stream, const std::vector<std::uint64_t>& bits,
                const std::string& text) {
    for (const std::uint64_t bit : bits)
        flip(stream, bit);
    std::vector<std::uint8_t> out;
    return inflateWhole(stream, text.size(), out) && std::string(out.begin(), out.end()) == text;
}

// What the stream inflates to whole, up to twice `size`; nothing where it
// does not decode to its end.
std::optional<std::string> inflated(const std::string& stream, std::size_t size) {
    std::vector<std::uint8_t> out;
    if (!inflateWhole(stream, 2 * size, out))
        return std::nullopt;
    return std::string(out.begin(), out.end());
}

// The stream with random bits flipped until `moves` of them moved its
// symbols: each makes it decode whole to another size, not much shorter.
template <class Random>
std::string withMoves(std::string stream, std::size_t size, int moves, Random& random) {
    while (moves > 0) {
        std::string bytes = stream;
        flip(bytes, random() % (stream.size() * 8));
        const auto out = inflated(bytes, size);
        if (out && out->size() != size && out->size() > size / 2) {
            stream = std::move(bytes);
            --moves;
        }
    }
    return stream;
}

// Markup and prose of `size` bytes for each seed, deflated, each with a
// random generator of its own.
template <class Run>
void forEachSample(unsigned seeds, std::size_t size, unsigned salt, Run&& run) {
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        for (const bool prose : {false, true}) {
            const std::string text = prose ? sampleProse(size, seed) : sampleXml(size, seed);
            std::mt19937 random(seed * salt + prose);
            run(text, rawDeflate(text), random);
        }
    }
}

struct FlipCase {
    const char* name;
    bool prose;
    DeflateOptions options;
    std::vector<double> at;  // where the flips are, as shares of the stream's bits
};

void PrintTo(const FlipCase& c, std::ostream* os) {
    *os << c.name;
}

class FlippedBits : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlippedBits, AreFoundAndSetRight) {
    const FlipCase& c = GetParam();
    const std::string text = c.prose ? sampleProse(20000, 3) : sampleXml(20000, 4);
    const std::string packed = rawDeflate(text, c.options);
    std::string damaged = packed;
    for (const double at : c.at)
        flip(damaged, std::uint64_t(double(packed.size() * 8) * at));
    ASSERT_NE(damaged, packed);
    const std::vector<std::uint64_t> bits = findFlippedBits(damaged, checksumOf(text));
    ASSERT_FALSE(bits.empty());
    EXPECT_TRUE(inflatesTo(damaged, bits, text));
}

const DeflateOptions kStored{0};
const DeflateOptions kFixed{6, Z_FIXED};

INSTANTIATE_TEST_SUITE_P(
    Table, FlippedBits,
    ::testing::Values(
        // A bit of the dynamic header: nothing decodes without it.
        FlipCase{"inTheHeader", true, {}, {0.002}}, FlipCase{"inTheData", true, {}, {0.5}},
        FlipCase{"nearTheEnd", false, {}, {0.97}}, FlipCase{"markup", false, {}, {0.3}},
        FlipCase{"fixedCodes", true, kFixed, {0.4}}, FlipCase{"storedBytes", true, kStored, {0.6}},
        FlipCase{"blocksOfEightKiB", true, {6, Z_DEFAULT_STRATEGY, 8, 8192}, {0.45}},
        // The header's flip first, then one in the data.
        FlipCase{"headerAndData", true, {}, {0.002, 0.6}}),
    [](const auto& info) { return info.param.name; });

// Whatever the flips, a set that is found gives exactly the original, and
// a stream that needs none gives none.
TEST(FlippedBits, NeverSetsRightWhatWasNotWrong) {
    const std::string text = sampleProse(12000, 9);
    const std::string packed = rawDeflate(text);
    const Checksum checksum = checksumOf(text);
    EXPECT_TRUE(findFlippedBits(packed, checksum).empty());
    std::mt19937 random(21);
    unsigned found = 0;
    for (int trial = 0; trial < 60; ++trial) {
        std::string damaged = packed;
        const unsigned flips = 1 + unsigned(trial % 3);
        for (unsigned k = 0; k < flips; ++k)
            flip(damaged, random() % (packed.size() * 8));
        const std::vector<std::uint64_t> bits = findFlippedBits(damaged, checksum);
        if (!bits.empty()) {
            ++found;
            EXPECT_TRUE(inflatesTo(damaged, bits, text)) << "trial " << trial;
        }
    }
    EXPECT_GE(found, 20u);  // at least most of the single flips
}

// Three kinds in one stream, as scattered damage gives them: early a flip
// that shifts the output (the stream decodes on, to another size), then one
// that changes a byte and shifts nothing, and late one that stops decoding.
// Set right in the order they show, each judged once the others are: all
// three are found.
TEST(FlippedBits, AShiftASilentAndAStoppingFlipAreAllFound) {
    const auto flippedOne = [](std::string bytes, std::uint64_t bit) {
        flip(bytes, bit);
        return bytes;
    };
    for (const auto& [prose, seed] :
         std::vector<std::pair<bool, unsigned>>{{false, 3}, {true, 6}}) {
        SCOPED_TRACE(seed);
        const std::string text = prose ? sampleProse(30000, seed) : sampleXml(30000, seed);
        const std::string packed = rawDeflate(text);
        const std::uint64_t bits = packed.size() * 8;
        // The first bit from a share of the stream on whose flip alone does
        // what is asked.
        const auto first = [&](double share, auto&& does) {
            for (auto bit = std::uint64_t(double(bits) * share); bit < bits; ++bit) {
                if (does(inflated(flippedOne(packed, bit), text.size())))
                    return bit;
            }
            return std::uint64_t(0);
        };
        using Out = std::optional<std::string>;
        const std::uint64_t shift =
            first(0.2, [&](const Out& out) { return out && out->size() != text.size(); });
        const std::uint64_t silent = first(
            0.4, [&](const Out& out) { return out && out->size() == text.size() && *out != text; });
        ASSERT_TRUE(shift > 0 && silent > 0);
        std::string damaged = flippedOne(flippedOne(packed, shift), silent);
        // One that stops decoding, alone and with the others.
        std::uint64_t stop = std::uint64_t(double(bits) * 0.8);
        while (stop < bits && (inflated(flippedOne(packed, stop), text.size()) ||
                               inflated(flippedOne(damaged, stop), text.size())))
            ++stop;
        ASSERT_LT(stop, bits);
        flip(damaged, stop);
        const std::vector<std::uint64_t> found = findFlippedBits(damaged, checksumOf(text));
        EXPECT_TRUE(inflatesTo(damaged, found, text))
            << "flips at " << shift << ", " << silent << ", " << stop;
    }
}

// A flip that stops decoding, with one after it that shifts the output:
// several bits near the failure may let the stream decode on to its end,
// and only the right one leaves the other to be found. Whatever is found
// gives exactly the original.
TEST(FlippedBits, AStoppingFlipAndALaterShiftAreFound) {
    unsigned cases = 0, setRight = 0;
    forEachSample(
        4, 30000, 7, [&](const std::string& text, const std::string& packed, auto& random) {
            const std::uint64_t bits = packed.size() * 8;
            for (int trial = 0; trial < 4; ++trial) {
                const auto flipped = [&](std::uint64_t bit) {
                    std::string bytes = packed;
                    flip(bytes, bit);
                    return inflated(bytes, text.size());
                };
                std::uint64_t stop = bits / 8 + random() % (bits / 2);
                while (stop < bits && flipped(stop))
                    ++stop;
                std::uint64_t shift = stop + 2000 + random() % 8000;
                for (; shift < bits; ++shift) {
                    const auto out = flipped(shift);
                    if (out && out->size() != text.size())
                        break;
                }
                if (shift >= bits)
                    continue;
                std::string damaged = packed;
                flip(damaged, stop);
                flip(damaged, shift);
                const std::vector<std::uint64_t> found = findFlippedBits(damaged, checksumOf(text));
                ++cases;
                if (found.empty())
                    continue;
                EXPECT_TRUE(inflatesTo(damaged, found, text))
                    << "flips at " << stop << ", " << shift;
                ++setRight;
            }
        });
    ASSERT_GE(cases, 24u);
    EXPECT_GE(setRight * 10, cases * 8) << setRight << " of " << cases;
}

// Documents' text parts as LibreOffice wrote them, with flips that the
// search found only once mended (see fixtures/README.md).
TEST(FlippedBits, AreFoundInTextPartsAsLibreOfficeWritesThem) {
    struct Case {
        const char* file;
        Checksum expected;
        std::vector<std::uint64_t> flips;
    };
    const Case cases[] = {
        // A flip in the block header that stops decoding, where eleven bits
        // let it decode whole to its size again, and a later one in a copy's
        // distance that shifts nothing: the right header bit is not among
        // those that read longest in step (the later flip puts copies out of
        // step for all of them alike).
        {"header-and-silent-flips.deflate", {0x67b1f459u, 8687}, {26 * 8 + 2, 1565 * 8 + 5}},
        // Two flips that stop decoding and a later one that moves the
        // symbols, in a small stream of a large output: looking for the
        // first walked on from every bit before where decoding fails, and
        // spent the bounds of the search.
        {"stops-and-move-flips.deflate", {0x23b015c9u, 18472}, {7315, 16948, 23781}},
        // Two flips that move the symbols (17 bytes more, then 5 fewer): of
        // the moves just before the first copy out of step, dozens fall back
        // into step but leave that copy as it was, and they filled the
        // alternatives the search goes on with.
        {"two-moves-flips.deflate", {0x9d80b352u, 4773}, {8861, 13303}},
        // A flip in the block header that stops decoding, then two that do
        // not change the size: the first reads two symbols otherwise and
        // puts a few copies out of step, here and there, far after it; the
        // second shows nowhere. Only the checksum of both together told.
        {"header-and-two-silent-flips.deflate", {0x30ae4e39u, 5930}, {517, 2477, 15709}},
    };
    for (const Case& c : cases) {
        const std::string damaged =
            readBytes(std::string(GLIMWICK_RECOVERY_FIXTURES) + "/" + c.file);
        ASSERT_FALSE(damaged.empty()) << c.file;
        std::vector<std::uint64_t> found = findFlippedBits(damaged, c.expected);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.flips) << c.file;
    }
}

// Two flips that move the symbols and one that shifts nothing, in an
// e-book's chapter (see fixtures/README.md): no set of flips matches the
// checksum, but with the moves set right every copy reads in step. That
// reading comes back, less the bytes where the bits beside each move read
// on as well; only the byte the silent flip changed is wrong.
TEST(FlippedBits, MovesAreSetRightWhereAFlipThatShiftsNothingIsLeft) {
    const std::string damaged =
        readBytes(std::string(GLIMWICK_RECOVERY_FIXTURES) + "/moves-and-silent-flips.deflate");
    ASSERT_FALSE(damaged.empty());
    const Checksum expected{0xa5c4fd08u, 2168};
    std::string mended = damaged;
    for (const std::uint64_t bit : {2331u, 3827u, 7729u})
        flip(mended, bit);
    std::vector<std::uint8_t> truth;
    ASSERT_TRUE(inflatesTo(mended, expected, truth));

    const FoundFlips found = searchFlippedBits(damaged, expected);
    EXPECT_TRUE(found.bits.empty());
    ASSERT_TRUE(found.inStep.has_value());
    const AgreedOutput& in = *found.inStep;
    ASSERT_EQ(in.bytes.size(), truth.size());
    std::size_t known = 0, wrong = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        known += !in.unknown[i];
        wrong += !in.unknown[i] && in.bytes[i] != truth[i];
    }
    EXPECT_GE(known * 10, truth.size() * 8) << known;
    EXPECT_LE(wrong, 1u);
}

// Two flips that move the symbols, neither of which gives the size alone:
// the first is the one after which copies read in step furthest.
TEST(FlippedBits, TwoMovesAreFound) {
    unsigned cases = 0, setRight = 0;
    forEachSample(
        4, 16000, 29, [&](const std::string& text, const std::string& packed, auto& random) {
            const std::uint64_t bits = packed.size() * 8;
            for (int trial = 0; trial < 4; ++trial) {
                std::string damaged = packed;
                std::uint64_t at = bits / 8 + random() % (bits / 4);
                for (int moves = 0; moves < 2 && at < bits; ++at) {
                    std::string bytes = damaged;
                    flip(bytes, at);
                    const auto out = inflated(bytes, text.size());
                    if (out && out->size() != text.size()) {
                        damaged = bytes;
                        ++moves;
                        at += 4000 + random() % 4000;
                    }
                }
                const auto out = inflated(damaged, text.size());
                if (!out || out->size() == text.size())
                    continue;
                ++cases;
                const std::vector<std::uint64_t> found = findFlippedBits(damaged, checksumOf(text));
                if (found.empty())
                    continue;
                EXPECT_TRUE(inflatesTo(damaged, found, text)) << "trial " << trial;
                ++setRight;
            }
        });
    ASSERT_GE(cases, 16u);
    EXPECT_GE(setRight * 4, cases * 3) << setRight << " of " << cases;
}

// Flips that decode on at the right size (a literal turned into another, a
// copy's distance changed), two or three in a stream of tens of thousands
// of bits: so many pairs give some checksum that the checksum cannot tell
// the right one, and no set that happens to give it is taken.
TEST(FlippedBits, NoChancePairIsTakenForFlipsThatShiftNothing) {
    for (const unsigned flips : {2u, 3u}) {
        SCOPED_TRACE(flips);
        forEachSample(3, 24000, 13,
                      [&](const std::string& text, const std::string& packed, auto& random) {
                          for (int trial = 0; trial < 6; ++trial) {
                              std::string damaged = packed;
                              std::optional<std::string> out = text;
                              for (unsigned made = 0; made < flips;) {
                                  std::string bytes = damaged;
                                  flip(bytes, random() % (packed.size() * 8));
                                  const auto next = inflated(bytes, text.size());
                                  if (next && next->size() == text.size() && *next != *out) {
                                      damaged = bytes;
                                      out = next;
                                      ++made;
                                  }
                              }
                              const std::vector<std::uint64_t> bits =
                                  findFlippedBits(damaged, checksumOf(text));
                              if (!bits.empty()) {
                                  EXPECT_TRUE(inflatesTo(damaged, bits, text)) << "trial " << trial;
                              }
                          }
                      });
    }
}

// A flip that shifts nothing, and one that moves the symbols and shifts
// the output: of the hundreds of bits whose flip gives the right size, the
// right one leaves no copy out of step, which is how it is found.
TEST(FlippedBits, AMoveAndASilentFlipAreFound) {
    unsigned cases = 0, found = 0;
    forEachSample(
        6, 24000, 31, [&](const std::string& text, const std::string& packed, auto& random) {
            const auto flipAt = [&](const std::string& stream, auto&& wanted) {
                for (;;) {
                    std::string bytes = stream;
                    flip(bytes, random() % (packed.size() * 8));
                    if (wanted(inflated(bytes, text.size())))
                        return bytes;
                }
            };
            for (int trial = 0; trial < 6; ++trial) {
                using Out = std::optional<std::string>;
                const std::string silent = flipAt(packed, [&](const Out& out) {
                    return out && out->size() == text.size() && *out != text;
                });
                const std::string damaged = flipAt(
                    silent, [&](const Out& out) { return out && out->size() != text.size(); });
                const std::vector<std::uint64_t> bits = findFlippedBits(damaged, checksumOf(text));
                ++cases;
                if (bits.empty())
                    continue;
                ++found;
                EXPECT_TRUE(inflatesTo(damaged, bits, text)) << "trial " << trial;
            }
        });
    EXPECT_GE(found * 5, cases * 4) << found << " of " << cases;
}

// A checksum no flip explains (the container's own is damaged), or a
// stream past the bound, gives nothing.
TEST(FlippedBits, FindsNothingWhereNoFlipExplainsTheChecksum) {
    const std::string text = sampleXml(8000, 2);
    std::string damaged = rawDeflate(text);
    flip(damaged, damaged.size() * 4);
    Checksum wrong = checksumOf(text);
    wrong.crc ^= 0x00010000u;
    EXPECT_TRUE(findFlippedBits(damaged, wrong).empty());
    Checksum longer = checksumOf(text);
    longer.size += 1;
    EXPECT_TRUE(findFlippedBits(damaged, longer).empty());
    std::mt19937 random(4);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = char(random());
    EXPECT_TRUE(findFlippedBits(noise, checksumOf(text)).empty());
}

// The words of `text` (runs of three letters or more).
std::set<std::string> wordsOf(std::string_view text) {
    std::set<std::string> words;
    std::string word;
    for (const char c : std::string(text) + ' ') {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += c;
            continue;
        }
        if (word.size() >= 3)
            words.insert(word);
        word.clear();
    }
    return words;
}

// The words that lie wholly inside the known stretches of `d`: those a
// reader keeps.
std::vector<std::string> keptWords(const DistrustedOutput& d) {
    std::vector<std::string> kept;
    std::string run;
    for (std::size_t i = 0; i <= d.bytes.size(); ++i) {
        if (i < d.bytes.size() && !d.unknown[i]) {
            run += char(d.bytes[i]);
            continue;
        }
        // Words cut by an unknown byte are left out.
        constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        const std::size_t first = run.find_first_not_of(kLetters);
        const std::size_t last = run.find_last_not_of(kLetters);
        if (first != std::string::npos && last > first) {
            for (const std::string& w : wordsOf(run.substr(first, last - first)))
                kept.push_back(w);
        }
        run.clear();
    }
    return kept;
}

// Two flips that move the symbols, which no search sets right: past each
// move the copies that read back across it read another's text. Marked
// unknown, they leave only the text's own words.
TEST(MovedCopies, LeaveOnlyTheTextsOwnWords) {
    unsigned cases = 0, marked = 0, kept = 0, foreign = 0, rawWords = 0, foreignBefore = 0;
    forEachSample(4, 24000, 37,
                  [&](const std::string& text, const std::string& packed, auto& random) {
                      const std::set<std::string> words = wordsOf(text);
                      for (int trial = 0; trial < 4; ++trial) {
                          const std::string damaged = withMoves(packed, text.size(), 2, random);
                          ++cases;
                          const auto raw = inflated(damaged, text.size());
                          ASSERT_TRUE(raw);
                          DistrustedOutput rawOnly;
                          rawOnly.bytes.assign(raw->begin(), raw->end());
                          rawOnly.unknown.assign(raw->size(), 0);
                          for (const std::string& w : keptWords(rawOnly)) {
                              ++rawWords;
                              foreignBefore += !words.count(w);
                          }
                          const auto d = distrustCopiesAcrossMoves(damaged);
                          if (!d)
                              continue;
                          ++marked;
                          for (const std::string& w : keptWords(*d)) {
                              ++kept;
                              foreign += !words.count(w);
                          }
                      }
                  });
    EXPECT_GE(marked * 10, cases * 9) << marked << " of " << cases;
    // What lies before the first move, and what the copies after it make
    // of the text after it, stays.
    EXPECT_GE(kept * 4, rawWords) << kept << " of " << rawWords << " words kept";
    // A move's own few garbled symbols may still make a stray word.
    EXPECT_LE(foreign * 100, kept)
        << foreign << " of " << kept << " kept words; " << foreignBefore << " before marking";
}

// Undamaged data, or flips that shift nothing, put no copy out of step
// twice in a row: nothing is marked.
TEST(MovedCopies, NothingIsMarkedWhereNothingMoved) {
    unsigned silentCases = 0, silentMarked = 0;
    forEachSample(3, 24000, 41,
                  [&](const std::string& text, const std::string& packed, auto& random) {
                      EXPECT_FALSE(distrustCopiesAcrossMoves(packed));
                      for (int trial = 0; trial < 6; ++trial) {
                          std::string bytes = packed;
                          for (;;) {
                              bytes = packed;
                              flip(bytes, random() % (packed.size() * 8));
                              const auto out = inflated(bytes, text.size());
                              if (out && out->size() == text.size() && *out != text)
                                  break;
                          }
                          ++silentCases;
                          silentMarked += distrustCopiesAcrossMoves(bytes).has_value();
                      }
                  });
    EXPECT_LE(silentMarked * 10, silentCases) << silentMarked << " of " << silentCases;
}

struct Reports : PartReporter {
    std::vector<PartReport> parts;
    void part(const PartReport& r) override { parts.push_back(r); }
};

std::vector<std::string> recover(std::string_view input, PartReporter* reporter) {
    std::vector<std::string> lines;
    RecoveryEngine engine(
        ImportSet::PrintableSet, [&](std::string_view l) { lines.emplace_back(l); }, reporter);
    for (std::size_t at = 0; at < input.size(); at += 1000)
        engine.Feed(input.substr(at, 1000));
    engine.Finish();
    return lines;
}

// In a zip entry, the checksum in the local header or in the descriptor
// after the data sets a flipped bit right: the document reads as before.
// A descriptor whose signature is damaged too is known by the compressed
// size it holds.
TEST(ZipEntryChecksum, SetsAFlippedBitInTheDocumentRight) {
    std::string paragraphs;
    for (int i = 0; i < 300; ++i)
        paragraphs += "<w:p><w:r><w:t>Sentence number " + std::to_string(i) +
                      " stays readable.</w:t></w:r></w:p>";
    const std::string document = "<w:document><w:body>" + paragraphs + "</w:body></w:document>";
    for (const auto& [descriptor, signatureFlipped] :
         std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}}) {
        const ZipMaker zip({{"word/document.xml", document, true, descriptor}, {"b.txt", "after"}});
        const std::vector<std::string> whole = recover(zip.zip, nullptr);
        const std::size_t packed = zip.dataAt[1] - zip.dataAt[0] - (descriptor ? 16 : 0) - 35;
        for (const double at : {0.1, 0.5, 0.9}) {
            std::string damaged = zip.zip;
            flip(damaged, (zip.dataAt[0] + std::size_t(double(packed) * at)) * 8 + 3);
            if (signatureFlipped)
                flip(damaged, (zip.dataAt[0] + packed + 2) * 8 + 3);
            Reports reports;
            EXPECT_EQ(recover(damaged, &reports), whole)
                << descriptor << signatureFlipped << " " << at;
            ASSERT_FALSE(reports.parts.empty());
            const PartReport& part = reports.parts.front();
            EXPECT_EQ(part.name, "word/document.xml");
            EXPECT_FALSE(part.whole);
            ASSERT_EQ(part.damage.size(), 1u);
            EXPECT_TRUE(part.damage[0].mended);
        }
    }
}

// Two flips in a document that move its symbols, and its checksum damaged
// too, so that no flips can be confirmed: the moves are set right where that
// puts every copy in step, or else what the copies that read across them
// made is left out; either way the words that come back are the document's
// own.
TEST(ZipEntryChecksum, CopiesReadAcrossMovesAreLeftOut) {
    unsigned marked = 0, setRight = 0, kept = 0, foreign = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        const std::string document = sampleProse(24000, seed);
        const ZipMaker zip({{"word/document.xml", document, true}, {"b.txt", "after"}});
        const std::size_t packed = zip.dataAt[1] - zip.dataAt[0] - 35;
        std::mt19937 random(seed);
        const std::string stream =
            withMoves(zip.zip.substr(zip.dataAt[0], packed), document.size(), 2, random);
        std::string damaged = zip.zip;
        damaged.replace(zip.dataAt[0], packed, stream);
        damaged[14] = char(damaged[14] ^ 0x5a);  // the local header's CRC-32
        Reports reports;
        const std::vector<std::string> lines = recover(damaged, &reports);
        ASSERT_FALSE(reports.parts.empty());
        const PartReport& part = reports.parts.front();
        // Where decoding went on past a move on its own, the output is not
        // what a plain decoding gives, and is kept as it is.
        if (part.damage.size() != 1 ||
            !(part.damage[0].movedCopies || part.damage[0].flipsSetRight > 0))
            continue;
        ++(part.damage[0].movedCopies ? marked : setRight);
        EXPECT_EQ(part.note, "checksum mismatch");
        if (part.damage[0].movedCopies) {
            EXPECT_GT(part.damage[0].lostOutput, 0u);
        }
        const std::set<std::string> words = wordsOf(document + " after");
        for (const std::string& line : lines) {
            for (const std::string& w : wordsOf(line)) {
                ++kept;
                foreign += !words.count(w);
            }
        }
    }
    EXPECT_GE(marked + setRight, 2u);
    EXPECT_GT(kept, 100u * (marked + setRight));
    EXPECT_LE(foreign * 100, kept) << foreign << " of " << kept;
}

// An entry that inflates cleanly to something its checksum does not match
// (here the checksum itself is damaged) is not reported whole.
TEST(ZipEntryChecksum, AMismatchNothingExplainsIsReported) {
    const std::string document =
        "<w:document><w:body><w:p><w:r><w:t>Kept as it reads.</w:t></w:r></w:p></w:body>"
        "</w:document>";
    const ZipMaker zip({{"word/document.xml", document, true}, {"b.txt", "after"}});
    std::string damaged = zip.zip;
    damaged[14] = char(damaged[14] ^ 0x5a);  // the local header's CRC-32
    Reports reports;
    EXPECT_EQ(recover(damaged, &reports), recover(zip.zip, nullptr));
    ASSERT_FALSE(reports.parts.empty());
    const PartReport& part = reports.parts.front();
    EXPECT_EQ(part.name, "word/document.xml");
    EXPECT_FALSE(part.whole);
    EXPECT_EQ(part.note, "checksum mismatch");
}

// A short part damaged within its first hundred bytes, by more changed
// bytes than the checksum can set right: decoding goes on after them, the
// part's size in the descriptor after the data placing what follows.
TEST(ZipEntryChecksum, AShortPartDamagedInItsFirstBytesGoesOnAfterTheDamage) {
    const std::string document = sampleProse(5000, 4);
    const ZipMaker zip({{"word/document.xml", document, true, true}, {"b.txt", "after"}});
    const std::vector<std::string> whole = recover(zip.zip, nullptr);
    std::string damaged = zip.zip;
    std::mt19937 random(7);
    for (std::size_t at = 120; at < 144; ++at)
        damaged[zip.dataAt[0] + at] = char(random());
    Reports reports;
    const std::vector<std::string> lines = recover(damaged, &reports);
    ASSERT_FALSE(reports.parts.empty());
    const PartReport& part = reports.parts.front();
    ASSERT_EQ(part.damage.size(), 1u);
    EXPECT_LT(part.damage[0].outputAt, 1024u);
    EXPECT_TRUE(part.damage[0].resumed);
    // The damage took the part's first markup, which the rest copies: a
    // good share of the words comes back all the same, and none is foreign.
    const auto countWords = [](const std::vector<std::string>& text) {
        std::size_t n = 0;
        for (const std::string& line : text) {
            std::size_t run = 0;
            for (const char c : line + " ") {
                run = std::isalpha(static_cast<unsigned char>(c)) ? run + 1 : 0;
                n += run == 3;
            }
        }
        return n;
    };
    EXPECT_GE(countWords(lines) * 4, countWords(whole));
    const std::set<std::string> words = wordsOf(document + " after");
    for (const std::string& line : lines) {
        for (const std::string& w : wordsOf(line))
            EXPECT_TRUE(words.count(w)) << w;
    }
}

}  // namespace
