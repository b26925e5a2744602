#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace glimwick::recovery {

// Where inflated output goes. Known bytes come through bytes(); a stretch of
// output whose values are lost (made from damaged input, or copied by a
// back-reference out of such a stretch) comes through unknown() with its
// length, so that a reader can leave out the words it touches instead of
// guessing them.
class InflateSink {
public:
    virtual ~InflateSink() = default;
    virtual void bytes(std::string_view data) = 0;
    virtual void unknown(std::size_t count) = 0;
};

// One place where a stream stopped decoding, and where it went on. Offsets
// count from the first byte fed. A single flipped bit that could be told
// and set right goes on from the symbol before it, with nothing lost.
struct InflateDamage {
    std::uint64_t damagedAt = 0;  // input offset of the byte where decoding failed
    std::uint64_t outputAt = 0;   // output produced before it
    bool resumed = false;
    std::uint64_t resumedAtBit = 0;  // input bit offset decoding went on from
    std::uint64_t skippedBytes = 0;  // input bytes passed over
    std::uint64_t lostOutput = 0;    // unknown output put in for what the damaged stretch made
    // The container's checksum told which bit was flipped (resumedAtBit):
    // it was set right and the whole output checked against the checksum.
    bool mended = false;
    // Where decoding failed (in a block header, or in the data), the
    // stream was read on with each of so many one-bit flips that let it
    // decode whole (resumedAtBit: the first, and `resumed` is false: the
    // output stays in place); the checksum confirmed none, and the output
    // is kept where they agree.
    std::uint32_t agreedFlips = 0;
    // The stream decoded whole, but not to its checksum, and copies out of
    // step showed that something moved its symbols (at outputAt): the
    // copies that read back across it, and what they made, are unknown.
    bool movedCopies = false;
    // The stream read whole to its size, with every copy in step, once so
    // many bits that moved its symbols were set right (resumedAtBit: the
    // first); the checksum still differs (flips that shift nothing besides).
    // Where readings with other flips did as well, the bytes they differ
    // on are unknown (lostOutput).
    std::uint32_t flipsSetRight = 0;
};

// What a container says a stream inflates to.
struct StreamChecksum {
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
};

struct InflateLimits {
    // Output of one stream, known and unknown bytes together: a bomb stops here.
    std::uint64_t maxOutput = std::uint64_t(256) << 20;
};

// Inflates one raw deflate stream (no zlib or gzip wrapper) that may be
// damaged or cut short, fed piece by piece as its bytes are read. Damage
// never throws away what came before it: after a damaged stretch (a wiped
// stretch, flipped bits, a lost block header) decoding goes on inside the
// damaged block or at the next block, and output whose value is lost goes
// to the sink as unknown, never guessed. Output reaches the sink once it has
// been checked, up to some 128 KiB behind decoding; all of it by the end.
// Memory stays bounded whatever the stream's size.
class DamagedInflater {
public:
    // firstBit (0-7): the stream starts at that bit of the first byte fed, for
    // a stream found at a bit offset. midStream: the bytes before the start
    // are lost, so back-references may reach output that was never seen; what
    // they copy is unknown.
    explicit DamagedInflater(InflateSink& sink, InflateLimits limits = {}, unsigned firstBit = 0,
                             bool midStream = false);
    ~DamagedInflater();
    DamagedInflater(const DamagedInflater&) = delete;
    DamagedInflater& operator=(const DamagedInflater&) = delete;

    // Hands on the next compressed bytes, in order. Returns how many of them
    // belong to the stream: all while it goes on; fewer once it has ended
    // (its last block complete, the output cap reached, or nothing more can
    // be decoded). After the end it takes nothing. After damage it goes on
    // taking bytes while it looks for where the stream goes on (at most
    // 128 KiB of them); see usedEnd().
    std::size_t feed(std::string_view data);
    // No more input comes: decodes what is held back.
    void finish();

    // A container that tells what the stream inflates to (a zip entry's
    // CRC-32 and sizes, in its header or in the descriptor after the data)
    // asks, before the first feed, that output be held back and the stream's
    // bytes kept (up to 512 KiB of them; past that it goes on as without).
    void holdForChecksum();
    // The container tells what the stream inflates to (a zip entry's size
    // in its header): where the data after damage decodes to the stream's
    // end, that size tells how many bytes the damage made, if the copies
    // after it agree.
    void expectSize(std::uint64_t size);
    // The same, where the container tells the size only after the stream
    // (a zip entry's data descriptor): given the stream's length in bytes
    // and the bytes that follow it, `sizeAfter` gives the size they hold,
    // if they hold one.
    using SizeAfterStream =
        std::function<std::optional<std::uint64_t>(std::uint64_t length, std::string_view after)>;
    void expectSizeAfter(SizeAfterStream sizeAfter);
    // The container declares these bytes a deflate stream (a PDF stream's
    // FlateDecode filter), which a stream found by its look alone is not:
    // damage is searched past however early it comes.
    void declaredStream();
    // Bytes the container says belong to the stream after decoding ended
    // (it ended early, on damage): kept for the checksum.
    void keepAfterEnd(std::string_view data);
    // After finish(): where the stream inflates to anything else than
    // `expected`, a single flipped bit that explains it is set right and
    // the whole output checked against the checksum; then the output held
    // back is handed on. Without a checksum, it is handed on as it is.
    void settle(const std::optional<StreamChecksum>& expected);
    // The stream's bytes kept so far (and what decoding took past its end).
    std::string_view held() const;

    bool ended() const;
    bool whole() const;  // the last block ended cleanly, with no damage on the way
    // After settle(): the stream decoded whole (as it is, or with flips
    // that moved its symbols set right), yet not to what the checksum
    // says, and no flipped bit explained it (damage that showed nowhere in
    // the stream).
    bool checksumFailed() const;
    bool capped() const;             // stopped at the output limit
    std::uint64_t consumed() const;  // input bytes taken so far
    // Of those, the bytes past the stream's end: taken while looking for
    // where a damaged stream goes on, until finish() settled where it ends.
    std::uint64_t takenPastEnd() const;
    std::uint64_t produced() const;  // output bytes, known and unknown
    const std::vector<InflateDamage>& damage() const;
    // Input offset just past the last byte decoding used. After damage the
    // inflater takes the bytes that follow while it looks for where the
    // stream goes on (up to a bound); when it ends without finding that,
    // they may belong to whatever follows the stream, and this tells where
    // the stream's own bytes stop.
    std::uint64_t usedEnd() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Looks in data for a deflate block that starts at some bit offset and
// decodes cleanly (for a stream whose beginning is lost). Returns the bit
// offset, or nothing. The search is bounded: its cost grows linearly with
// data's size.
std::optional<std::uint64_t> findBlockStart(std::string_view data);

}  // namespace glimwick::recovery
