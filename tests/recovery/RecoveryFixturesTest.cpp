// The committed fixtures (made by fixtures/make-fixtures) through the
// engine: the words each one's surviving text holds come back, and little
// else does.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "recovery/LineBuilder.h"
#include "recovery/RecoveredSet.h"
#include "recovery/RecoveryEngine.h"

namespace {

using glimwick::ImportSet;
using glimwick::recovery::RecoveryEngine;

const std::string kFixtures = GLIMWICK_RECOVERY_FIXTURES;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Words of three or more letters of any script, as a multiset.
std::map<std::string, int> wordsOf(std::string_view text) {
    std::map<std::string, int> words;
    std::string word;
    std::size_t letters = 0;
    const auto flush = [&] {
        if (letters >= 3)
            ++words[word];
        word.clear();
        letters = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = glimwick::recovery::nextUtf8(text, i);
        if (glimwick::recovery::isLetter(c)) {
            glimwick::recovery::encodeUtf8(word, c);
            ++letters;
        } else {
            flush();
        }
    }
    flush();
    return words;
}

struct Score {
    double recall = 0;
    double noise = 0;
};

Score score(const std::string& expected, const std::string& output) {
    const auto want = wordsOf(expected), got = wordsOf(output);
    int wanted = 0, found = 0, made = 0, stray = 0;
    for (const auto& [word, count] : want) {
        wanted += count;
        const auto it = got.find(word);
        found += it == got.end() ? 0 : std::min(count, it->second);
    }
    for (const auto& [word, count] : got) {
        made += count;
        stray += want.count(word) ? 0 : count;
    }
    return {wanted ? double(found) / wanted : 1.0, made ? double(stray) / made : 0.0};
}

std::string recover(const std::string& input) {
    std::string text;
    RecoveryEngine engine(ImportSet::PrintableSet, [&](std::string_view line) {
        text.append(line);
        text.push_back('\n');
    });
    for (std::size_t at = 0; at < input.size(); at += 2048)
        engine.Feed(std::string_view(input).substr(at, 2048));
    engine.Finish();
    return text;
}

// A fixture recovered against the text its words should give back.
void expectWordsBack(const char* file, double minRecall, double maxNoise) {
    const std::string input = readFile(kFixtures + "/" + file);
    ASSERT_FALSE(input.empty()) << file;
    const std::string expected = readFile(kFixtures + "/expected/" + file + ".txt");
    const std::string output = recover(input);
    const Score s = score(expected, output);
    EXPECT_GE(s.recall, minRecall) << file << "\n" << output;
    EXPECT_LE(s.noise, maxNoise) << file << "\n" << output;
}

TEST(RecoveryFixtures, TheSurvivingWordsComeBack) {
    struct Case {
        const char* file;
        double minRecall;
        double maxNoise;
    };
    // The zip formats, flat XML and UTF-16; PDF, RTF and Word 97 have their
    // own modules and tests.
    const Case cases[] = {
        {"sample.docx", 1.0, 0.0},
        {"sample.odt", 1.0, 0.0},
        {"sample.epub", 1.0, 0.0},
        {"sample.fodt", 1.0, 0.0},
        {"sample-cut.docx", 1.0, 0.0},
        {"sample-cut.odt", 1.0, 0.0},
        {"sample-cut.epub", 1.0, 0.0},
        {"sample-header-lost.docx", 1.0, 0.01},
        {"sample-header-lost.odt", 1.0, 0.01},
        {"sample-header-lost.epub", 1.0, 0.01},
        {"sample-stored.docx", 1.0, 0.0},
        {"sample-data-descriptor.docx", 1.0, 0.0},
        {"epub-in-zip.zip", 1.0, 0.0},
        {"sample-xml-cut-in-tag.docx", 1.0, 0.0},
        {"sample-xml-cut-in-tag.odt", 1.0, 0.0},
        {"sample-xml-cut-in-entity.docx", 1.0, 0.0},
        {"sample-xml-cut-in-entity.odt", 1.0, 0.0},
        {"utf16le.txt", 1.0, 0.0},
        {"utf16be.txt", 1.0, 0.0},
        {"utf16le-in-binary.bin", 1.0, 0.05},
        {"bomb.zip", 1.0, 0.0},
    };
    for (const auto& c : cases)
        expectWordsBack(c.file, c.minRecall, c.maxNoise);
}

TEST(RecoveryFixtures, RtfAndWordDocumentsWhoseHeadIsLostGiveTheirText) {
    struct Case {
        const char* file;
        double maxNoise;
    };
    // The .doc keeps the names of its compound file's other streams as
    // 8-bit strings before its text ("Microsoft Word-Dokument",
    // "Word.Document.8"): five words.
    const Case cases[] = {
        {"sample-header-lost.rtf", 0.0},
        {"sample-header-lost.doc", 0.06},
    };
    for (const auto& c : cases)
        expectWordsBack(c.file, 1.0, c.maxNoise);
}

}  // namespace
