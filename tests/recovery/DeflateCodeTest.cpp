// The search's own reading of deflate codes agrees with zlib: walking a
// stream symbol by symbol rebuilds the text zlib compressed, and a block
// header is refused exactly where zlib refuses it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "recovery/BlockHeader.h"
#include "recovery/BlockStartSearch.h"
#include "recovery/DeflateCode.h"
#include "recovery/DeflateSamples.h"

namespace {

using namespace glimwick::recovery::flate;
using glimwick::recovery::test::DeflateOptions;
using glimwick::recovery::test::rawDeflate;
using glimwick::recovery::test::sampleXml;

// The span points into the string without owning it, so the string must outlive each use. A
// temporary, as in spanOf(good.substr(0, 3)), lasts only until the end of the full expression it
// is in.
BitSpan spanOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0};
}

// Rebuilds the text from the symbols (copies expanded here, in the test).
std::string walkAll(const std::string& packed, unsigned* blocks = nullptr) {
    // A refusal is returned as a short message in place of the text, so the caller's comparison
    // fails and shows which step went wrong; blocks is then left unset.
    const BitSpan in = spanOf(packed);
    std::string text;
    std::uint64_t bit = 0;
    BlockCodes dynamic;
    for (unsigned count = 1;; ++count) {
        BlockHeader header;
        if (readBlockHeader(in, bit, header, dynamic) != Step::Ok)
            return "header refused";
        bit = header.end;
        if (header.type == BlockHeader::Type::Stored) {
            // A stored block's data starts on a byte boundary, so the division is exact: a header
            // ending at bit 40 puts the data at byte 5. The bit position then moves on by eight
            // bits for each stored byte.
            text.append(packed, bit / 8, header.storedLength);
            bit += 8u * header.storedLength;
        } else {
            for (;;) {
                Symbol s;
                if (decodeSymbol(in, bit, codesOf(header, dynamic), s) != Step::Ok)
                    return "symbol refused";
                bit += s.bits;
                if (s.kind == Symbol::Kind::End)
                    break;
                if (s.kind == Symbol::Kind::Literal) {
                    text += char(s.literal);
                } else {
                    // A distance beyond the text rebuilt so far would make the subtraction below
                    // wrap round and read outside the string.
                    if (s.distance > text.size())
                        return "distance too far";
                    // The copy goes one byte at a time because it may overlap its own output:
                    // after "a", distance 1 and length 5 add "aaaaa". The source index needs no
                    // step, as the text's size grows with each byte added.
                    for (unsigned i = 0; i < s.length; ++i)
                        text += text[text.size() - s.distance];
                }
            }
        }
        // The final flag is looked at only once the block's body has been read, since the last
        // block holds data too.
        if (header.final) {
            if (blocks)
                *blocks = count;
            return text;
        }
    }
}

struct Case {
    const char* name;
    DeflateOptions options;
};

class WalkTest : public ::testing::TestWithParam<Case> {};

TEST_P(WalkTest, RebuildsWhatZlibCompressed) {
    const std::string text = sampleXml(200000, 3);
    unsigned blocks = 0;
    // An empty result can't pass for success: the walk must give back the whole 200,000-byte
    // sample or more, byte for byte.
    EXPECT_EQ(walkAll(rawDeflate(text, GetParam().options), &blocks), text);
    EXPECT_GE(blocks, 1u);
}

// The braces give level, strategy, memLevel and flushEvery in that order. memLevel 1 leaves zlib a
// small symbol buffer, so its blocks are short; "flushed" forces a full flush after each 5000
// input bytes. The last argument makes the case's name part of the test's name, so names may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, WalkTest,
    ::testing::Values(Case{"level1", {1}}, Case{"level6", {6}}, Case{"level9", {9}},
                      Case{"stored", {0}}, Case{"fixed", {6, Z_FIXED}},
                      Case{"huffmanOnly", {6, Z_HUFFMAN_ONLY}}, Case{"rle", {6, Z_RLE}},
                      Case{"filtered", {9, Z_FILTERED}}, Case{"smallBlocks", {6, 0, 1}},
                      Case{"flushed", {6, 0, 8, 5000}}),
    [](const auto& info) { return info.param.name; });

// zlib's verdict on a header: Ok when inflate gets to its end, Invalid on a data error.
Step zlibVerdict(const std::string& bytes) {
    z_stream zs{};
    // Negative window bits tell zlib to expect bare deflate data, with no zlib header or checksum
    // round it.
    inflateInit2(&zs, -15);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    unsigned char out[64];
    zs.next_out = out;
    zs.avail_out = sizeof out;
    // Z_TREES makes inflate return as soon as it has read a block header, before it decodes the
    // block's symbols. zlib then adds 256 to data_type, which the next line tests.
    const int rc = inflate(&zs, Z_TREES);
    const bool headerDone = (zs.data_type & 256) != 0 || (zs.data_type & 128) == 0;
    inflateEnd(&zs);
    if (rc == Z_DATA_ERROR)
        return Step::Invalid;
    return headerDone ? Step::Ok : Step::NeedMore;
}

Step ourVerdict(const std::string& bytes) {
    BlockHeader header;
    BlockCodes codes;
    return readBlockHeader(spanOf(bytes), 0, header, codes);
}

TEST(BlockHeader, RefusesExactlyWhatZlibRefuses) {
    // Random bits that pass the first test exercise the refusals; real
    // headers with a bit or two flipped give both verdicts (lengths
    // over-subscribed or incomplete, repeats past the end, no end-of-block).
    std::mt19937_64 random(7);
    // Six hundred bytes are more than the longest dynamic header: 17 bits of counts and flags, 19
    // code lengths of 3 bits and at most 320 lengths of 7 bits make 2314 bits, about 290 bytes. A
    // verdict of NeedMore is therefore ruled out below.
    std::string bytes(600, '\0');
    unsigned compared = 0;
    while (compared < 1000) {
        const std::uint64_t first = random();
        const std::uint64_t second = random();
        if (!mayStartDynamicBlock(first, second))
            continue;
        // The two words that passed the test become the first sixteen bytes, so the header read is
        // the one that was let through; the rest is filled with fresh random bytes.
        std::memcpy(bytes.data(), &first, 8);
        std::memcpy(bytes.data() + 8, &second, 8);
        for (std::size_t i = 16; i < bytes.size(); ++i)
            bytes[i] = char(random());
        const Step ours = ourVerdict(bytes);
        ASSERT_NE(ours, Step::NeedMore);
        ASSERT_EQ(ours, zlibVerdict(bytes)) << compared;
        ++compared;
    }
    unsigned accepted = 0;
    unsigned refused = 0;
    for (const int level : {1, 6, 9}) {
        const std::string packed = rawDeflate(sampleXml(100000, unsigned(level)), {level});
        BlockHeader header;
        BlockCodes codes;
        ASSERT_EQ(readBlockHeader(spanOf(packed), 0, header, codes), Step::Ok);
        const std::string head = packed.substr(0, 600);
        for (unsigned trial = 0; trial < 3000; ++trial) {
            std::string damaged = head;
            // Even trials flip one bit and odd trials two. Two flips may hit the same bit and undo
            // each other, which leaves a good header.
            for (unsigned flips = 1 + trial % 2; flips > 0; --flips) {
                // The first three bits, the final flag and the block type, are spared so the block
                // keeps its type, and the remainder keeps each flip inside the header, below
                // header.end.
                const std::uint64_t bit = 3 + random() % (header.end - 3);
                damaged[bit / 8] = char(damaged[bit / 8] ^ (1 << (bit % 8)));
            }
            const Step ours = ourVerdict(damaged);
            ASSERT_EQ(ours, zlibVerdict(damaged)) << "level " << level << " trial " << trial;
            accepted += ours == Step::Ok;
            refused += ours == Step::Invalid;
        }
    }
    EXPECT_GT(accepted, 10u);  // a header with a bit flipped is rarely still a header
    EXPECT_GT(refused, 100u);
}

TEST(BlockHeader, TheSearchFindsEveryRealHeader) {
    // Small blocks put headers at every bit offset modulo 8.
    const std::string text = sampleXml(300000, 5);
    for (const int level : {1, 6, 9}) {
        // The last option, memLevel 1, is what makes the blocks small.
        const std::string packed = rawDeflate(text, {level, Z_DEFAULT_STRATEGY, 1});
        const BitSpan in = spanOf(packed);
        std::uint64_t bit = 0;
        BlockCodes codes;
        unsigned blocks = 0;
        for (;;) {
            BlockHeader header;
            ASSERT_EQ(readBlockHeader(in, bit, header, codes), Step::Ok);
            BlockHeader found;
            BlockCodes foundCodes;
            // Searching from just before it finds it first (a fixed-code block
            // only where it opens with text).
            if (header.type != BlockHeader::Type::Fixed) {
                // At bit 0 there is no bit before, and the unsigned subtraction would wrap round,
                // so the search starts at 0 itself.
                EXPECT_EQ(
                    nextBlockHeader(in, bit > 0 ? bit - 1 : 0, in.endBit(), found, foundCodes), bit)
                    << "block " << blocks << " type " << int(header.type);
            }
            ++blocks;
            bit = header.end;
            if (header.type == BlockHeader::Type::Stored) {
                bit += 8u * header.storedLength;
            } else {
                // The symbols are read only to learn where the block ends, as deflate doesn't
                // record a compressed block's length; the next header starts right after the end
                // symbol.
                for (;;) {
                    Symbol s;
                    ASSERT_EQ(decodeSymbol(in, bit, codesOf(header, codes), s), Step::Ok);
                    bit += s.bits;
                    if (s.kind == Symbol::Kind::End)
                        break;
                }
            }
            if (header.final)
                break;
        }
        // Guards the test itself: with only a few blocks, few of the bit offsets would have been
        // tried.
        EXPECT_GT(blocks, 100u);
    }
}

TEST(BlockHeader, AStoredBlockNeedsItsLengthAndComplement) {
    // The length 10 is given because the literal holds a zero byte. 0x01 sets the final flag with
    // type stored, 05 00 is the length 5 and fa ff its complement, low bytes first; these five
    // bytes put the header's end at bit 40.
    const std::string good("\x01\x05\x00\xfa\xffhello", 10);
    BlockHeader header;
    BlockCodes codes;
    ASSERT_EQ(readBlockHeader(spanOf(good), 0, header, codes), Step::Ok);
    EXPECT_TRUE(header.final);
    EXPECT_EQ(header.storedLength, 5u);
    EXPECT_EQ(header.end, 40u);
    // With fb in place of fa the second field is the complement of 4, not of 5, so the two no
    // longer agree.
    const std::string bad("\x01\x05\x00\xfb\xffhello", 10);
    EXPECT_EQ(readBlockHeader(spanOf(bad), 0, header, codes), Step::Invalid);
    // Three bytes stop after the length, before its complement: more input is needed, which is not
    // the same as being invalid.
    EXPECT_EQ(readBlockHeader(spanOf(good.substr(0, 3)), 0, header, codes), Step::NeedMore);
}

}  // namespace
