#include "recovery/LineBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glimwick::recovery::LineBuilder;
using glimwick::recovery::LineSink;

struct Lines : LineSink {
    std::vector<std::string> lines;
    void line(std::string_view utf8) override { lines.emplace_back(utf8); }
};

// '?' in the script stands for an unknown character, '|' for the end of a line.
std::vector<std::string> build(std::u32string_view script) {
    Lines sink;
    LineBuilder builder(sink);
    for (const char32_t c : script) {
        if (c == U'?')
            builder.unknown();
        else if (c == U'|')
            builder.endLine();
        else
            builder.append(c);
    }
    builder.endLine();
    return sink.lines;
}

TEST(LineBuilder, AWordTouchedByAnUnknownCharacterIsLeftOutAndTheRestStays) {
    struct Case {
        std::u32string script;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {U"plain words|", {"plain words"}},
        {U"one tw?o three", {"one  three"}},
        {U"?start and end?", {" and "}},
        {U"a, ? b", {"a,  b"}},
        {U"caf\u00e9 na\u00efve", {"caf\xc3\xa9 na\xc3\xafve"}},
        {U"   |\t|", {}},
        {U"first|second|", {"first", "second"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build(c.script), c.lines);
}

TEST(LineBuilder, AnEndlessLineIsHandedOnInBoundedPieces) {
    Lines sink;
    LineBuilder builder(sink);
    for (int i = 0; i < 100000; ++i) {
        for (const char c : std::string("word "))
            builder.append(char32_t(c));
    }
    builder.endLine();
    ASSERT_GT(sink.lines.size(), 1u);
    std::string all;
    for (const auto& line : sink.lines) {
        EXPECT_LE(line.size(), LineBuilder::MaxLineBytes + 8);
        all += line;
    }
    EXPECT_EQ(all.size(), 100000u * 5);
}

}  // namespace
