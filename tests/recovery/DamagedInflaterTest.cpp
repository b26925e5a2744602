/*
 * Deflates generated text, feeds it to the inflater whole, cut short or in pieces, and compares
 * what reaches the sink with the original. Feeding is followed by finish(), and only then are the
 * output and the verdicts on damage, wholeness and the limit read.
 */
#include "recovery/DamagedInflater.h"

#include <gtest/gtest.h>

#include <string>

#include "recovery/DeflateSamples.h"

namespace {

using glimwick::recovery::DamagedInflater;
using glimwick::recovery::InflateLimits;
using glimwick::recovery::InflateSink;

// Known bytes as they are, each unknown byte as '?'.
struct TextSink : InflateSink {
    // Both kinds of output go into one string, so a character's index is its output position.
    std::string text;
    void bytes(std::string_view data) override { text += data; }
    void unknown(std::size_t count) override { text.append(count, '?'); }
};

std::string rawDeflate(const std::string& text) {
    return glimwick::recovery::test::rawDeflate(text, {9});
}

std::string prose(std::size_t words) {
    static const char* kWords[] = {"salvage",  "text",      "from",  "any",  "damaged",
                                   "document", "paragraph", "every", "word", "counts"};
    std::string text;
    for (std::size_t i = 0; i < words; ++i) {
        // The i / 3 term shifts the cycle, so the words do not simply repeat every ten: word 3 is
        // (21 + 1) % 10 = 2, not 1.
        text += kWords[(i * 7 + i / 3) % 10];
        text += i % 12 == 11 ? "\n" : " ";
    }
    return text;
}

TEST(DamagedInflater, AWholeStreamFedInPiecesComesBackWholeAndEndsAtItsLastBlock) {
    const std::string text = prose(20000);
    const std::string packed = rawDeflate(text) + "trailing bytes of the container";
    TextSink sink;
    DamagedInflater inflater(sink);
    std::size_t taken = 0;
    for (std::size_t at = 0; at < packed.size() && !inflater.ended(); at += 1000)
        taken += inflater.feed(std::string_view(packed).substr(at, 1000));
    inflater.finish();
    EXPECT_EQ(sink.text, text);
    EXPECT_TRUE(inflater.whole());
    // The appended text is 31 bytes long; feed() must not count any of it as taken.
    EXPECT_EQ(taken, packed.size() - 31);
    EXPECT_TRUE(inflater.damage().empty());
}

TEST(DamagedInflater, ACutStreamKeepsEverythingBeforeTheCut) {
    const std::string text = prose(20000);
    const std::string packed = rawDeflate(text);
    TextSink sink;
    DamagedInflater inflater(sink);
    inflater.feed(std::string_view(packed).substr(0, packed.size() / 2));
    inflater.finish();
    EXPECT_FALSE(inflater.whole());
    EXPECT_GT(sink.text.size(), text.size() / 3);
    // The prose holds no '?', so an unknown byte before the cut would fail this comparison too.
    EXPECT_EQ(text.substr(0, sink.text.size()), sink.text);
    ASSERT_EQ(inflater.damage().size(), 1u);
}

TEST(DamagedInflater, OutputStopsAtTheLimit) {
    // Ten MiB of output against a limit of one: the sink must get exactly 1048576 bytes, and
    // stopping there counts as capped, not whole.
    const std::string zeros(10 << 20, '\0');
    const std::string packed = rawDeflate(zeros);
    TextSink sink;
    DamagedInflater inflater(sink, InflateLimits{1 << 20});
    inflater.feed(packed);
    inflater.finish();
    EXPECT_EQ(sink.text.size(), std::size_t(1) << 20);
    EXPECT_TRUE(inflater.capped());
    EXPECT_FALSE(inflater.whole());
}

}  // namespace
