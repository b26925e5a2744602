/*
 * Runs withTxtExtension over a table of chosen paths, with backslashes and with slashes, and
 * compares each result.
 */
#include <gtest/gtest.h>

#include "app/CurrentFile.h"

namespace glimwick {
namespace {

// Only what follows the last dot of the last path component is replaced: backup.tar.gz becomes
// backup.tar.txt, while the dot in My.Docs stays and letter gains .txt. A leading dot counts as
// well, so .bashrc becomes .txt.
TEST(WithTxtExtension, ReplacesTheLastExtensionOfTheFileName) {
    const struct {
        const char* chosen;
        const char* expected;
    } rows[] = {
        {R"(C:\Data\photo.jpg)", R"(C:\Data\photo.txt)"},
        {R"(C:\Data\README)", R"(C:\Data\README.txt)"},
        {R"(C:\My.Docs\letter)", R"(C:\My.Docs\letter.txt)"},
        {R"(C:\Data\backup.tar.gz)", R"(C:\Data\backup.tar.txt)"},
        {R"(C:\Data\notes.)", R"(C:\Data\notes.txt)"},
        {R"(C:\Data\.profile)", R"(C:\Data\.txt)"},
        {R"(C:\Data\notes.txt)", R"(C:\Data\notes.txt)"},
        {"C:name", "C:name.txt"},
        {"/home/u/My.Docs/letter", "/home/u/My.Docs/letter.txt"},
        {"/home/u/photo.jpeg", "/home/u/photo.txt"},
        {"/home/u/.bashrc", "/home/u/.txt"},
        {"README", "README.txt"},
        {"", ".txt"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(withTxtExtension(QString::fromUtf8(row.chosen)), QString::fromUtf8(row.expected))
            << row.chosen;
    }
}

}  // namespace
}  // namespace glimwick
