#include "platform/core/SalvageFile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace glimwick {
namespace {

using testing::TempDir;

std::vector<std::string> linesOf(const std::string& path, ImportSet set, std::size_t blockSize) {
    std::vector<std::string> lines;
    FileReader reader = FileReader::open(path);
    salvageFile(
        reader, set, [&](std::string_view line) { lines.emplace_back(line); }, {}, blockSize);
    reader.close();
    return lines;
}

// The command line reads in large blocks, the window in blocks of 2048: the
// lines must not depend on it, CRs and the line-length limit at any offset.
TEST(SalvageFile, LinesDoNotDependOnTheBlockSize) {
    TempDir dir;
    std::mt19937 random(11);
    std::string bytes(300'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned r = random();
        switch ((i / 3000) % 4) {
            case 0:  // noise
                bytes[i] = char(r);
                break;
            case 1:  // a run longer than a line may be
                bytes[i] = char('A' + r % 26);
                break;
            default:  // short lines
                bytes[i] = r % 13 == 0 ? '\r' : char(' ' + r % 95);
        }
    }
    const std::string path = dir.write("sample.bin", bytes);
    for (const auto set : {ImportSet::PrintableSet, ImportSet::LetterSet}) {
        const auto window = linesOf(path, set, ReadBlockSize);
        ASSERT_GT(window.size(), 1000u);
        for (const std::size_t blockSize :
             {std::size_t(3), std::size_t(7), std::size_t(1025), std::size_t(4096),
              std::size_t(256 * 1024), std::size_t(1 << 20)}) {
            EXPECT_TRUE(linesOf(path, set, blockSize) == window) << blockSize;
        }
    }
}

}  // namespace
}  // namespace glimwick
