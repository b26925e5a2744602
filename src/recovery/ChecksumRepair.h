#pragma once

// A zip entry's stream comes with the CRC-32 and the size of what it
// inflates to. Where it inflates to something else (or not at all), a single
// flipped bit is the commonest cause, and the checksum tells exactly which:
// of all the bits of the stream, the one whose setting right makes it
// inflate cleanly to that size and that CRC. Flips that shift nothing (a
// literal turned into another, a copy's distance changed) show nowhere in
// the stream itself; only the checksum finds them.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace glimwick::recovery::flate {

// The largest stream and output searched (the search keeps 32 bytes for
// each output byte).
inline constexpr std::uint64_t kRepairMaxStream = std::uint64_t(512) << 10;
inline constexpr std::uint64_t kRepairMaxOutput = std::uint64_t(1) << 20;

// What the container says the stream inflates to.
struct Checksum {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

// Inflates a raw deflate stream that must be whole (its final block ending
// in its last byte) into `out`, with zlib; false where it is not, or makes
// more than maxOutput bytes.
bool inflateWhole(std::string_view stream, std::uint64_t maxOutput, std::vector<std::uint8_t>& out);

// Whether the stream inflates whole to exactly what `expected` says (its
// output left in `out`).
bool inflatesTo(std::string_view stream, const Checksum& expected, std::vector<std::uint8_t>& out);

// The bits (counted from the stream's first bit) whose flipping makes the
// stream inflate whole to `expected`, or none: no such set was found (one
// bit at a time: each that stops decoding, then one that shifts the output
// to the right size, or two that do together, then one that shifts nothing),
// or the search went past its bound (its cost grows a few times the
// stream's size). A stream that already inflates to `expected` gives none.
std::vector<std::uint64_t> findFlippedBits(std::string_view stream, const Checksum& expected);

// Where decoding set flipped bits right on its own but could not always tell
// which of a few bits it was, each of `choices` holds the bits one flip may
// be: the choice of one bit from each that makes the stream inflate whole
// to `expected` (at most a few hundred choices are tried), or, on the
// likeliest choices, the flips findFlippedBits finds besides (within the
// bounds of one such search); or none.
std::vector<std::uint64_t> chooseFlippedBits(std::string_view stream,
                                             const std::vector<std::vector<std::uint64_t>>& choices,
                                             const Checksum& expected);

// What a stream that fails to decode inflates to, where flipping one of a
// few bits where it fails (in a block header, or a little before where
// the symbols fail) lets it decode whole to the expected size but no flips
// make its checksum match (other damage besides, that shifts nothing): the
// output those flips agree on, `unknown` marking each byte where they
// differ. Nothing where no such flip is found, or too many.
struct AgreedOutput {
    std::vector<std::uint64_t> bits;  // the flips, each alone
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> unknown;  // 1 where the flips disagree
};
std::optional<AgreedOutput> agreeOnFlipsAtFailure(std::string_view stream,
                                                  const Checksum& expected);

// findFlippedBits, and where it finds nothing, what its search saw of the
// stream read whole to the expected size with every copy in step after
// flips that move the symbols were set right, where the stream as it is
// did not (other flips besides, that shift nothing: too many to search).
// The output those readings agree on, `unknown` marking each byte where
// they differ, `bits` the first one's flips; nothing where there were none,
// or too many.
struct FoundFlips {
    std::vector<std::uint64_t> bits;
    std::optional<AgreedOutput> inStep;
};
FoundFlips searchFlippedBits(std::string_view stream, const Checksum& expected);

// What a stream that decodes whole, but not to what the checksum says,
// holds where no flips were found to explain it. A flip that moved the
// symbols leaves those after it in step, yet every copy that reads back
// across it reads from the wrong place: the text it makes is another's,
// and such copies show themselves where they could have gone on (which an
// encoder taking the longest match never makes). Past each place where
// they show, every copy that reads across it, and every byte copied from
// what such a copy made, is marked unknown. Nothing where none shows.
struct DistrustedOutput {
    std::uint64_t firstBit = 0;  // the first copy out of step
    std::uint64_t firstCut = 0;  // the first output position no copy is trusted to read across
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> unknown;  // 1 where a byte's value cannot be trusted
};
std::optional<DistrustedOutput> distrustCopiesAcrossMoves(std::string_view stream);

// A zlib stream whose first block's header fails, set right by one flipped
// bit of that header, where exactly one such bit makes the stream inflate
// to data of its Adler-32: that output, and the bit.
struct HeaderMend {
    std::vector<std::uint8_t> output;
    std::uint64_t bit = 0;
};
std::optional<HeaderMend> mendFirstHeader(std::string_view stream, std::uint32_t adler);

}  // namespace glimwick::recovery::flate
