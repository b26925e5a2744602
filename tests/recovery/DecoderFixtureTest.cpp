// The RTF and Word 97 decoders on the LibreOffice-made fixtures, whole and
// damaged: every word of the text that survives comes back, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recovery/LineBuilder.h"
#include "recovery/rtf/RtfDecoder.h"
#include "recovery/word97/Word97Decoder.h"

namespace {

using namespace glimwick::recovery;

// A file that can't be opened gives an empty string here, not an error, which is why both tests
// assert that a fixture's bytes aren't empty before they decode them.
std::string readFixture(const std::string& name) {
    std::ifstream file(std::string(GLIMWICK_RECOVERY_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Words of three letters or more, of any script, sorted: a multiset.
std::vector<std::u32string> wordsOf(std::string_view utf8) {
    std::vector<std::u32string> words;
    std::u32string word;
    const auto endWord = [&] {
        // The word is cleared whether it was kept or not; otherwise the letters of a dropped "ab"
        // would run into the word after it.
        if (word.size() >= 3)
            words.push_back(word);
        word.clear();
    };
    for (std::size_t i = 0; i < utf8.size();) {
        // nextUtf8 moves i past the character it reads, so the loop header has no step of its own.
        const char32_t c = nextUtf8(utf8, i);
        // Digits end a word just as punctuation does: "abc12def" gives "abc" and "def".
        if (isWordCharacter(c) && !(c >= '0' && c <= '9'))
            word.push_back(c);
        else
            endWord();
    }
    // The text may end inside a word, with no separator after it to close it.
    endWord();
    // Sorting makes the comparison blind to order but not to number: a word recovered twice still
    // fails the test.
    std::sort(words.begin(), words.end());
    return words;
}

struct Text : LineSink {
    std::string text;
    void line(std::string_view utf8) override {
        // The line feed keeps the last word of one line apart from the first word of the next when
        // wordsOf reads the text.
        text.append(utf8);
        text.push_back('\n');
    }
};

template <typename Make>
std::string decodeAll(std::string_view bytes, Make make) {
    Text out;
    auto decoder = make(out);
    // In pieces of the size the engine reads in.
    constexpr std::size_t Piece = 4096;
    for (std::size_t at = 0; at < bytes.size(); at += Piece) {
        if (decoder->feed(bytes.substr(at, Piece)) < bytes.substr(at, Piece).size())
            break;
    }
    // The text is read only after finish(), so a last line the decoder hands on at that point is
    // counted too.
    decoder->finish();
    return out.text;
}

// The view returned points into the caller's bytes, which must outlive it. Input of zeros alone
// gives an empty view: npos is replaced by the size because substr would throw on npos.
std::string_view afterZeros(std::string_view bytes) {
    const auto start = bytes.find_first_not_of('\0');
    return bytes.substr(start == std::string_view::npos ? bytes.size() : start);
}

TEST(DecoderFixtures, RtfGivesEveryWordThatSurvivesAndNoOther) {
    struct Case {
        const char* fixture;
        RtfStart start;
    };
    const Case cases[] = {
        {"sample.rtf", RtfStart::Signature},
        {"rtf-escapes.rtf", RtfStart::Signature},
        {"sample-cut.rtf", RtfStart::Signature},
        {"sample-header-lost.rtf", RtfStart::Midway},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string bytes = readFixture(c.fixture);
        ASSERT_FALSE(bytes.empty());
        const std::string text = decodeAll(afterZeros(bytes), [&](LineSink& sink) {
            return makeRtfDecoder(sink, nullptr, 0, 0, c.start);
        });
        EXPECT_EQ(wordsOf(text),
                  wordsOf(readFixture(std::string("expected/") + c.fixture + ".txt")))
            << text;
    }
}

TEST(DecoderFixtures, Word97GivesEveryWordThatSurvivesAndNoOther) {
    for (const char* fixture : {"sample.doc", "sample-cut.doc", "sample-header-lost.doc"}) {
        SCOPED_TRACE(fixture);
        const std::string bytes = readFixture(fixture);
        ASSERT_FALSE(bytes.empty());
        // As a scanner finds it: at the compound file's signature, else at
        // the Word stream's header.
        std::string_view from = bytes;
        Word97Start start = Word97Start::CompoundFile;
        if (bytes.compare(0, 4, "\xD0\xCF\x11\xE0") != 0) {
            std::size_t at = 0;
            // Each offset is tried in turn. If none fits, at ends equal to the size, and the
            // assertion below stops the test before a decoder is started there.
            while (at < bytes.size() && !looksLikeWordStream(from.substr(at)))
                ++at;
            ASSERT_LT(at, bytes.size());
            from = from.substr(at);
            start = Word97Start::WordStream;
        }
        const std::string text = decodeAll(
            from, [&](LineSink& sink) { return makeWord97Decoder(sink, nullptr, 0, 0, start); });
        EXPECT_EQ(wordsOf(text), wordsOf(readFixture(std::string("expected/") + fixture + ".txt")))
            << text;
    }
}

}  // namespace
