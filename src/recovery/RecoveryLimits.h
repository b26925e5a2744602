#pragma once

#include <cstddef>
#include <cstdint>

namespace glimwick::recovery {

// What one input may cost, whatever it holds.
struct RecoveryLimits {
    // Decoded bytes of one part (a zip entry, a gzip member...): a bomb stops here.
    std::uint64_t maxPartOutput = std::uint64_t(256) << 20;
    // Decoded bytes of all parts of one input together, at every depth.
    std::uint64_t maxDecodedOutput = std::uint64_t(1) << 30;
    // UTF-8 text handed to the line receiver for one input.
    std::uint64_t maxTextOutput = std::uint64_t(1) << 30;
    // Containers inside containers: a part's output is scanned again down to this depth.
    int maxDepth = 4;
    // Recent input kept to go back to, for zip entries whose local header is
    // lost but which the central directory names (at depth 0; a quarter inside parts).
    std::size_t lookBackBytes = std::size_t(32) << 20;
};

}  // namespace glimwick::recovery
