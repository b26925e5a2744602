/*
 * Drives a LineBuilder with small scripts and compares the lines its sink receives. The same
 * script can go in a character at a time or in runs of text, and both ways must give the same
 * lines. The last test sends a line without an end, to check that it is cut into pieces of limited
 * size and that none of it is lost.
 */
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
    // Ends the line a script leaves open. After "plain words|" it is a second end in a row, and
    // the expected single line shows that an empty line isn't handed on.
    builder.endLine();
    return sink.lines;
}

TEST(LineBuilder, AWordTouchedByAnUnknownCharacterIsLeftOutAndTheRestStays) {
    struct Case {
        std::u32string script;
        std::vector<std::string> lines;
    };
    // In "one tw?o three" both "tw" and "o" go, as the unknown character touches them, while the
    // spaces on either side stay: hence two spaces in the result.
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

// The same script, its text between the marks handed over in bulk: ASCII
// through appendAscii, the rest through appendUtf8.
std::vector<std::string> buildInBulk(std::u32string_view script) {
    Lines sink;
    LineBuilder builder(sink);
    std::string run;
    bool ascii = true;
    const auto flush = [&] {
        if (ascii)
            builder.appendAscii(run);
        else
            builder.appendUtf8(run);
        run.clear();
        ascii = true;
    };
    for (const char32_t c : script) {
        if (c == U'?' || c == U'|') {
            // The text before a mark must go in before the mark itself, or the unknown character
            // would touch the wrong word.
            flush();
            if (c == U'?')
                builder.unknown();
            else
                builder.endLine();
            continue;
        }
        glimwick::recovery::encodeUtf8(run, c);
        // A single character from 0x80 up sends the whole run through appendUtf8, so appendAscii
        // gets only pure ASCII.
        ascii = ascii && c < 0x80;
    }
    flush();
    builder.endLine();
    return sink.lines;
}

TEST(LineBuilder, TextInBulkIsAsTextACharacterAtATime) {
    std::u32string longLine;
    // One line of about 200,000 characters, with an unknown one inside every seventh "word".
    for (int i = 0; i < 20000; ++i)
        longLine += i % 7 == 3 ? U"w?rd caf\u00e9 " : U"word caf\u00e9 ";
    const std::u32string scripts[] = {
        U"plain words|",
        U"one tw?o three",
        U"?start and end?",
        U"a, ? b",
        U"caf\u00e9 na?\u00efve \u0391\u03b8?\u03ae\u03bd\u03b1 end",
        U"first|second|",
        longLine,
    };
    for (const auto& script : scripts)
        EXPECT_EQ(buildInBulk(script), build(script)) << script.size();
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
        // A piece may pass the limit by up to eight bytes.
        EXPECT_LE(line.size(), LineBuilder::MaxLineBytes + 8);
        all += line;
    }
    // 500,000 bytes in all: the cuts drop nothing, not even a space.
    EXPECT_EQ(all.size(), 100000u * 5);
}

}  // namespace
