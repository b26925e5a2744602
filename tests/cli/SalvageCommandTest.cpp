#include <gtest/gtest.h>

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
