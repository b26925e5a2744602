#pragma once

#include <array>
#include <cstdint>

namespace glimwick {

// The characters an import keeps. Both sets are pure ASCII, so a kept byte
// becomes the character with the same code without any conversion.
enum class ImportSet { PrintableSet, LetterSet };

// 1 for a byte the set keeps, 0 otherwise; indexed by the unsigned byte value.
using MembershipTable = std::array<std::uint8_t, 256>;

const MembershipTable& membershipOf(ImportSet set);

inline bool isMember(ImportSet set, unsigned char byte) {
    return membershipOf(set)[byte] != 0;
}

}  // namespace glimwick
