// Cuts the input into random blocks and checks that the lines are those of
// the whole input fed as one block, for both sets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "salvage/SalvageFilter.h"

namespace {

using glimwick::ImportSet;
using glimwick::SalvageFilter;

// Bounded, and only of bytes the set keeps.
bool salvaged(ImportSet set, std::string_view line) {
    if (line.size() > SalvageFilter::LineLengthLimit + 1)
        return false;
    for (const char c : line) {
        if (!glimwick::isMember(set, static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    glimwick::fuzzing::checkPiecesChangeNothing(
        data, size, 2100, [](ImportSet set, auto onLine) { return SalvageFilter(set, onLine); },
        salvaged);
    return 0;
}
