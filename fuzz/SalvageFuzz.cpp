// Cuts the input into random blocks and checks that the lines are those of
// the whole input fed as one block, for both sets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "salvage/SalvageFilter.h"

namespace {

using glimwick::ImportSet;
using glimwick::SalvageFilter;
using glimwick::fuzzing::feedInPieces;
using glimwick::fuzzing::pieceSizes;

std::vector<std::string> linesOf(ImportSet set, std::string_view input,
                                 const std::vector<std::size_t>& cuts) {
    std::vector<std::string> lines;
    SalvageFilter filter(set, [&lines](std::string_view line) { lines.emplace_back(line); });
    feedInPieces(filter, input, cuts);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes seed the cut sizes; the rest is the file.
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto cuts = pieceSizes(data[0] | (data[1] << 8), input.size(), 2100);
    for (const ImportSet set : {ImportSet::PrintableSet, ImportSet::LetterSet}) {
        const auto whole = linesOf(set, input, {});
        if (linesOf(set, input, cuts) != whole)
            std::abort();
        for (const auto& line : whole) {
            if (line.size() > SalvageFilter::LineLengthLimit + 1)
                std::abort();
            for (const char c : line) {
                if (!glimwick::isMember(set, static_cast<unsigned char>(c)))
                    std::abort();
            }
        }
    }
    return 0;
}
