#pragma once

// Where output resumed after damage belongs. The symbols after the damaged
// stretch decode cleanly with the block's codes, but the number of bytes the
// stretch produced is lost, and with it where their back-references land in
// the text before. Only one count makes them land consistently: the copied
// bytes then join the literals beside them as the text does elsewhere (tags
// close, words read as words), and each copy stops where the text it copies
// stops matching, as an encoder's copies do. This finds that count, or tells
// that none fits.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "recovery/BlockWalk.h"

namespace glimwick::recovery::flate {

// Output held in a window: bytes, which of them are lost, and where they are.
struct History {
    const std::uint8_t* bytes = nullptr;
    const std::uint8_t* lost = nullptr;  // nonzero where a byte's value is lost
    std::uint64_t base = 0;              // output position of bytes[0]
    std::uint64_t end = 0;               // output position after the last byte

    bool known(std::uint64_t pos) const { return pos >= base && pos < end && !lost[pos - base]; }
    std::uint8_t at(std::uint64_t pos) const { return bytes[pos - base]; }
};

// The byte pairs a stretch of text holds.
class PairSet {
public:
    void clear();
    void add(const History& text, std::uint64_t from, std::uint64_t to);
    bool has(std::uint8_t a, std::uint8_t b) const {
        const unsigned x = unsigned(a) << 8 | b;
        return (bits_[x >> 6] >> (x & 63)) & 1;
    }
    unsigned distinct() const { return distinct_; }
    // Text uses a few thousand of the 65536 pairs; other data many more, so
    // that any pair is likely to occur and the pairs tell nothing.
    bool telling() const { return distinct_ >= 16 && distinct_ <= 6000; }

private:
    std::array<std::uint64_t, 1024> bits_{};
    unsigned distinct_ = 0;
};

// A copy read after the resume point whose source lies before it, next to
// a literal or to another such copy: the two bytes where they meet must make
// a pair of the text, and a copy must not stop where its source goes on
// with the byte that follows it.
struct Junction {
    enum class Kind : std::uint8_t { LiteralBefore, LiteralAfter, CopyAfter };
    Kind kind = Kind::LiteralAfter;
    std::uint16_t length = 0;
    std::uint8_t literal = 0;
    std::int64_t source = 0;      // where the copy reads, relative to the resume point
    std::int64_t nextSource = 0;  // where the copy after it reads (CopyAfter)
    // The first output position past the bytes the check reads, relative to
    // the resume point: the damage must start at or after it.
    std::int64_t reach() const {
        switch (kind) {
            case Kind::LiteralBefore:
                return source + 1;
            case Kind::LiteralAfter:
                return source + length + 1;
            case Kind::CopyAfter:
                return std::max(source + length + 1, nextSource + 1);
        }
        return 0;
    }
};

// Junctions of the walked symbols, ordered by reach.
std::vector<Junction> junctionsOf(const std::vector<WalkedSymbol>& symbols);

struct FitRange {
    std::uint64_t resumeMin = 0;  // where the resumed output may go
    std::uint64_t resumeMax = 0;
    std::uint64_t damageMin = 0;  // where the damage may start
    std::uint64_t damageMax = 0;
};

struct Fit {
    bool fits = false;
    std::uint64_t resumeAt = 0;     // output position the resumed output takes
    std::uint64_t damageStart = 0;  // the window's text is good before this
    int score = 0;
    int runnerUp = 0;
    unsigned checked = 0;  // junctions that landed on known text
    // Scored as a fit does, but another count (the runner-up's) about as
    // well: only something else can tell them apart.
    bool close = false;
    std::uint64_t runnerUpAt = 0;
    std::uint64_t runnerUpDamage = 0;
};

// Tries every resume position and damage start in range. `maximal`: the
// stream's copies have been seen to stop where matching stops (zlib's do).
Fit fitResume(const std::vector<Junction>& junctions, const History& text, const PairSet& pairs,
              const FitRange& range, bool maximal);

// fitResume on the first symbols of a walk, then more of them, until the
// count fits: further on, later damage may put copies out of step again.
Fit fitWalk(const std::vector<WalkedSymbol>& symbols, const History& text, const PairSet& pairs,
            const FitRange& range, bool maximal);

// How many adjacent literals of the walk make pairs found in the text
// before: decoded with the wrong codes, bytes come out at random.
struct Likeness {
    unsigned pairs = 0;
    unsigned found = 0;
    bool looksAlike() const { return pairs >= 16 && found * 5 >= pairs * 4; }
    bool looksForeign() const { return pairs >= 16 && found * 2 < pairs; }
};
Likeness likenessOf(const std::vector<WalkedSymbol>& symbols, const PairSet& pairs);

}  // namespace glimwick::recovery::flate
