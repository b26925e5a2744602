#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/core/RtfWriter.h"
#include "support/Run.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

using testing::run;
using testing::TempDir;

const std::string kProgram = GLIMWICK_SALVAGE;
const std::string kSample = std::string("Hello, World 123!\r\n\x01\x02tab\there\r\r\n\xFF", 32);

TEST(SalvageCommand, WritesTheLinesOfEachSet) {
    TempDir dir;
    const std::string file = dir.write("sample.bin", kSample);
    struct Row {
        std::vector<std::string> options;
        std::string lines;
    };
    const Row rows[] = {
        {{}, "Hello, World 123!\ntabhere\n\n"},
        {{"--letters"}, "Hello, World \ntabhere\n\n"},
        {{"-l"}, "Hello, World \ntabhere\n\n"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), row.options.begin(), row.options.end());
        argv.push_back(file);
        const auto result = run(argv);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, row.lines);
        EXPECT_EQ(result.err, "");
    }
}

TEST(SalvageCommand, ReadsStandardInputWithoutFilesOrForDash) {
    TempDir dir;
    const std::string file = dir.write("a", "file\r");
    EXPECT_EQ(run({kProgram}, "piped\rtext").out, "piped\ntext\n");
    EXPECT_EQ(run({kProgram, file, "-", file}, "middle").out, "file\nmiddle\nfile\n");
}

TEST(SalvageCommand, FailedFileIsReportedAndTheOthersStillRun) {
    TempDir dir;
    const std::string good = dir.write("good", "kept\r");
    const std::string missing = dir.file("missing");
    const auto result = run({kProgram, missing, good, dir.file("gone/x")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "kept\n");
    EXPECT_EQ(result.err, "glimwick-salvage: " + missing + ": File not found\n" +
                              "glimwick-salvage: " + dir.file("gone/x") + ": Invalid filename\n");
}

// The RTF the window saves in its start-up format after importing these lines.
std::string windowRtf(const std::vector<std::u16string>& lines) {
    struct StringSink : ByteSink {
        void write(std::string_view piece) override { bytes += piece; }
        std::string bytes;
    } sink;
    RtfWriter writer(sink, CharacterFormat{});
    for (const auto& line : lines)
        writer.paragraph(line);
    writer.finish();
    return sink.bytes;
}

TEST(SalvageCommand, RtfOptionWritesTheDocumentTheWindowSaves) {
    TempDir dir;
    const std::string file = dir.write("sample.bin", kSample);
    const std::string braces = dir.write("braces.bin", "{\\par}\r");
    const std::string out = dir.write("out.rtf", "old");
    const auto result = run({kProgram, "--rtf", out, file, "-", braces}, "piped");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testing::readBytes(out),
              windowRtf({u"Hello, World 123!", u"tabhere", u"", u"piped", u"{\\par}"}));

    EXPECT_EQ(run({kProgram, "-l", "--rtf", out}, "").status, 0);
    EXPECT_EQ(testing::readBytes(out), windowRtf({}));
}

TEST(SalvageCommand, RtfOutputIsLeftAloneOnEveryFailure) {
    TempDir dir;
    const std::string good = dir.write("good", "kept\r");
    const std::string readOnly = dir.write("read-only.rtf", "old");
    ::chmod(readOnly.c_str(), 0444);
    const std::string existing = dir.write("existing.rtf", "old");
    const std::string missingFolder = dir.file("gone/out.rtf");
    struct Row {
        std::string out;
        std::string input;
        std::string err;
    };
    const Row rows[] = {
        {missingFolder, good, missingFolder + ": Cannot create file " + missingFolder},
        {readOnly, good, readOnly + ": Cannot create file " + readOnly},
        {existing, dir.file("missing"),
         dir.file("missing") + ": File not found\nglimwick-salvage: " + existing +
             ": not written: an input could not be read"},
    };
    for (const Row& row : rows) {
        const auto result = run({kProgram, "--rtf", row.out, row.input});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "glimwick-salvage: " + row.err + "\n");
    }
    EXPECT_EQ(testing::readBytes(readOnly), "old");
    EXPECT_EQ(testing::readBytes(existing), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(SalvageCommand, HelpVersionAndUsageErrors) {
    const auto help = run({kProgram, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--letters"), std::string::npos);
    const auto version = run({kProgram, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "glimwick-salvage 1.0\n");
    const auto wrong = run({kProgram, "--no-such-option"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err, "");
}

}  // namespace
}  // namespace glimwick
