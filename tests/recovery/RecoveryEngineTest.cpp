#include "recovery/RecoveryEngine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/ZipMaker.h"

namespace {

using glimwick::ImportSet;
using glimwick::recovery::PartReport;
using glimwick::recovery::PartReporter;
using glimwick::recovery::RecoveryEngine;
using glimwick::testing::ZipEntry;
using glimwick::testing::ZipMaker;

struct Reports : PartReporter {
    std::vector<PartReport> parts;
    void part(const PartReport& r) override { parts.push_back(r); }
};

std::vector<std::string> recover(std::string_view input, std::size_t block = 0,
                                 ImportSet set = ImportSet::PrintableSet,
                                 PartReporter* reporter = nullptr) {
    std::vector<std::string> lines;
    RecoveryEngine engine(
        set, [&](std::string_view l) { lines.emplace_back(l); }, reporter);
    if (block == 0) {
        engine.Feed(input);
    } else {
        for (std::size_t at = 0; at < input.size(); at += block)
            engine.Feed(input.substr(at, block));
    }
    engine.Finish();
    return lines;
}

std::string docx(const std::string& paragraphs) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"x\"><w:body>" +
           paragraphs + "</w:body></w:document>";
}

std::string para(const std::string& text) {
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

TEST(RecoveryEngine, ADeflatedDocumentPartGivesItsParagraphsAndTheRestGivesNothing) {
    const ZipMaker zip({
        {"[Content_Types].xml", "<Types><Default Extension=\"xml\"/></Types>"},
        {"word/styles.xml",
         "<w:styles><w:style><w:name w:val=\"Normal\"/>Heading</w:style></w:styles>"},
        {"word/document.xml",
         docx(para("First paragraph here.") + para("Caf\xc3\xa9 &amp; cr\xc3\xa8me &#8364;5"))},
    });
    const std::vector<std::string> expected = {"First paragraph here.",
                                               "Caf\xc3\xa9 & cr\xc3\xa8me \xe2\x82\xac"
                                               "5"};
    EXPECT_EQ(recover(zip.zip), expected);
}

TEST(RecoveryEngine, TheCutIntoBlocksChangesNothing) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += para("Paragraph number " + std::to_string(i) + " of the document.");
    const ZipMaker zip(
        {{"word/document.xml", docx(text)}, {"notes.txt", "plain notes\r\nsecond line"}});
    std::mt19937 random(7);
    std::string noise(900000, '\0');
    for (auto& c : noise)
        c = char(random());
    const std::string input = noise + zip.zip + noise + "some text at the end\n";
    const auto whole = recover(input);
    EXPECT_GT(whole.size(), 3000u);
    for (const std::size_t block : {1u, 7u, 2048u, 65536u, 1000003u})
        EXPECT_EQ(recover(input, block), whole) << block;
}

}  // namespace
