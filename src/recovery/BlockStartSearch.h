#pragma once

// Finding where a deflate block starts in bits whose context is lost: after
// a damaged block header, or in a stream whose head is lost.

#include <cstdint>
#include <optional>

#include "recovery/BlockHeader.h"
#include "recovery/BlockWalk.h"

namespace glimwick::recovery::flate {

// The next bit in [from, to) where a block header reads as valid: a stored
// block whose length and complement agree, a dynamic block whose codes are
// complete, or a fixed-code block that opens with text (fixed blocks need
// no header worth the name, so without that any bit would do). Every offset
// gets cheap tests on whole words first; the few that pass are read.
std::optional<std::uint64_t> nextBlockHeader(const BitSpan& in, std::uint64_t from,
                                             std::uint64_t to, BlockHeader& header,
                                             BlockCodes& codes);

// What the bits after a candidate header say about it.
enum class BlockVerdict {
    Real,      // it decodes to its end and another block follows
    False,     // it does not decode
    Unsure,    // it decodes as far as it goes; nothing after it to check
    NeedMore,  // the input at hand ends before the verdict
};

// Walks from the candidate's header on (up to maxSymbols, across block
// ends) into `walk`, keeping the first `keep` symbols, and judges it.
// inputEnds: no more input will come after the span.
BlockVerdict judgeBlock(const BitSpan& in, const BlockHeader& header, bool inputEnds,
                        std::size_t maxSymbols, std::size_t keep, StreamWalk& walk);

// What a walk from a candidate says about it.
BlockVerdict verdictOf(const StreamWalk& walk, bool inputEnds);

// Whether a walk's literals read as text, for a block with nothing after it
// to check: text keeps to printable ASCII far more than chance does.
bool literalsLookLikeText(const StreamWalk& walk);

}  // namespace glimwick::recovery::flate
