#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "salvage/ImportSet.h"

namespace glimwick {

// Turns the raw bytes of one import into lines: keeps the bytes of the chosen
// set, ends a line at every CR and as soon as it holds more than
// LineLengthLimit characters. Fed block by block; the cut into blocks has no
// effect on the lines.
//
// A line handed to the receiver is a view into the filter and is valid only
// during the call. If the receiver throws, the exception leaves Feed or Finish
// at once, the pending characters are dropped and the filter is spent.
class SalvageFilter {
public:
    static constexpr std::size_t LineLengthLimit = 1024;
    using LineReceiver = std::function<void(std::string_view line)>;

    SalvageFilter(ImportSet set, LineReceiver receiver);

    void Feed(std::string_view block);
    void Finish();

private:
    void emitPending(std::size_t length);
    void requireUsable() const;

    const MembershipTable* keep_;
    LineReceiver receiver_;
    // The longest line plus room for the vector kernel, which stores whole
    // 8-byte groups past the last kept character.
    std::array<char, LineLengthLimit + 1 + 16> pending_{};
    std::size_t length_ = 0;
    bool spent_ = false;
};

}  // namespace glimwick
