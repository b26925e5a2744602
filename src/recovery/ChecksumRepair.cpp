#include "recovery/ChecksumRepair.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

#include "recovery/BlockHeader.h"
#include "recovery/DeflateCode.h"
#include "recovery/FlipMend.h"

// zlib inflates; a walk over the stream's symbols, made once, tells for
// every bit what flipping it changes. A flip that leaves the symbols where
// they are changes a literal or where a copy reads: CRC-32 is linear, so the
// checksum it would give follows from a table of what each output byte
// weighs in it (itself and every later byte copied from it), without
// inflating again. A flip that moves the symbols is walked until they fall
// back into step, which tells how much it changes the size; only those that
// give the right size are inflated and checked.

namespace glimwick::recovery::flate {
namespace {

constexpr std::uint64_t kMaxOutput = kRepairMaxOutput;
constexpr std::uint64_t kMaxStream = kRepairMaxStream;
constexpr unsigned kResyncSymbols = 64;
// Checking a candidate inflates the stream: this many bytes in all, and
// so many times the stream's size.
constexpr std::uint64_t kInflateBudget = std::uint64_t(32) << 20;
constexpr std::uint64_t kInflateTimes = 64;
constexpr std::uint64_t kWeightsCost = 8;  // a checksum weight table, in bytes inflated a byte
constexpr unsigned kMaxFlips = 6;
constexpr std::size_t kAlternatives = 4;
// Moves that give the right size and leave no more copies out of step than
// the best: so many at most go on to the next flip.
constexpr std::size_t kMostInStep = 16;
constexpr std::uint64_t kBitsPastStep = 8192;
// Flips after which decoding goes on furthest, ranked by the size they give.
constexpr std::size_t kMostFurthest = 64;
// Moves that give the right size checked first, before the others; and
// at most checked after the first copy out of step.
constexpr std::size_t kLikeliestMoves = 16;
constexpr std::size_t kMostMoves = 64;
// Checksums compared without inflating, in all: at most one chance in a
// thousand that a wrong set of flips matches by chance.
constexpr std::uint64_t kMaxTrials = (std::uint64_t(1) << 32) / 1024;
// Pairs are tried only where they are fewer still: a stream that gives
// the fuzzer thousands of tries a minute met the one chance in a thousand.
constexpr std::uint64_t kMaxPairTrials = kMaxTrials / 16;
// A flip that lets decoding go on at least this far past where it failed
// is taken as one of several, until the checksum says all are right.
constexpr std::uint64_t kLeastGain = 256;
// Where decoding fails, the flip lies a little before (a desynchronised
// walk fails within some symbols), or anywhere in a header that fails.
constexpr std::uint64_t kBitsBeforeFailure = 8192;
// Looking for a flip before the first copy out of step decodes on from
// each of some thousands of bits, within a bound of its own: so many
// times at most.
constexpr unsigned kEarlySearches = 2;
constexpr std::size_t kEarlyFlipSymbols = 400;
// Choices of flips set right while decoding, tried by inflating each.
constexpr std::uint64_t kMaxChoices = 256;
constexpr std::uint64_t kSearchedChoices = 4;
// Flips where decoding fails that let the stream decode whole, their
// outputs kept where they agree: more than this and nothing is told.
constexpr std::size_t kMaxAgreedFlips = 16;
// Readings in step that came to the expected size without its checksum,
// their outputs kept where they agree: more than this and nothing is told.
constexpr std::size_t kMostReadings = 64;
// How far from a flip set right the bits are that may have been it instead.
constexpr std::uint64_t kNeighbourBits = 96;
// How far past the expected size a walk still counts as reading cleanly:
// a flip not yet set right may have made the output a little longer.
constexpr std::uint64_t kSizeSlack = 300;
// Copies past the first one out of step that must read in step after a
// move before it is walked to the end.
constexpr unsigned kJudgedPastTrouble = 16;
// Moves before the first copy out of step walked that far, at most.
constexpr std::size_t kMostWalkedMoves = 512;
// Copies a byte is followed back through to the symbol that first made
// it; bits before that symbol, and bits tried in all, behind a copy out of
// step.
constexpr std::size_t kChainSteps = 32;
constexpr std::uint64_t kBitsBeforeChain = 48;
constexpr std::size_t kMostBehindTrouble = 128;
// Copies such a flip must put in step: one or two may be by chance.
constexpr std::size_t kLeastPutInStep = 3;
constexpr std::uint64_t kLongestHeader = 17 + 19 * 3 + (286 + 30) * 7;
// Reading a block's header builds its codes: as much work as this many
// symbols, counted so that streams of small blocks stay within the bound.
constexpr std::uint64_t kHeaderWork = 256;

using Weights = std::array<std::uint32_t, 8>;  // one for each bit of a byte

const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t crcOf(const std::vector<std::uint8_t>& data) {
    return std::uint32_t(crc32(0L, data.data(), uInt(data.size())));
}

struct Unit {
    enum class Kind : std::uint8_t { Header, Symbol, StoredByte };
    std::uint64_t bit = 0;
    std::uint64_t out = 0;
    std::uint32_t block = 0;
    Kind kind = Kind::Header;
    Symbol symbol;
};

struct Block {
    BlockHeader header;
    BlockCodes codes;
    const BlockCodes& decoding() const { return codesOf(header, codes); }
};

// The damaged stream as it reads: every header, symbol and stored byte,
// and for every output byte the one a copy read it from.
struct Reference {
    std::vector<Block> blocks;
    std::vector<Unit> units;
    std::vector<std::int32_t> parent;  // -1: a literal or a stored byte
    bool whole = false;
    bool failedInHeader = false;
    std::uint64_t failBit = 0;
    std::uint64_t failOut = 0;
};

void walkReference(const BitSpan& in, Reference& r) {
    std::uint64_t bit = 0;
    std::uint64_t out = 0;
    const auto fail = [&](bool inHeader) {
        r.failBit = bit;
        r.failOut = out;
        r.failedInHeader = inHeader;
    };
    for (;;) {
        Block b;
        if (readBlockHeader(in, bit, b.header, b.codes) != flate::Step::Ok)
            return fail(true);
        const auto id = std::uint32_t(r.blocks.size());
        r.blocks.push_back(b);
        r.units.push_back({bit, out, id, Unit::Kind::Header, {}});
        bit = b.header.end;
        if (b.header.type == BlockHeader::Type::Stored) {
            const std::uint64_t n = b.header.storedLength;
            if (!in.has(bit, unsigned(8 * n)) || out + n > kMaxOutput)
                return fail(false);
            for (std::uint64_t i = 0; i < n; ++i) {
                r.units.push_back({bit + 8 * i, out + i, id, Unit::Kind::StoredByte, {}});
                r.parent.push_back(-1);
            }
            bit += 8 * n;
            out += n;
        } else {
            const BlockCodes& codes = r.blocks.back().decoding();
            for (;;) {
                Symbol s;
                if (decodeSymbol(in, bit, codes, s) != flate::Step::Ok ||
                    (s.kind == Symbol::Kind::Copy && s.distance > out) ||
                    out + s.produces() > kMaxOutput)
                    return fail(false);
                r.units.push_back({bit, out, id, Unit::Kind::Symbol, s});
                if (s.kind == Symbol::Kind::Literal)
                    r.parent.push_back(-1);
                for (unsigned t = 0; s.kind == Symbol::Kind::Copy && t < s.length; ++t)
                    r.parent.push_back(std::int32_t(out + t - s.distance));
                bit += s.bits;
                out += s.produces();
                if (s.kind == Symbol::Kind::End)
                    break;
            }
        }
        if (b.header.final) {
            r.whole = true;
            r.failBit = bit;
            r.failOut = out;
            return;
        }
    }
}

// What each output byte weighs in the checksum, for each of its bits: its
// own place, and every byte copied from it later.
std::vector<Weights> weightsOf(const std::vector<std::int32_t>& parent) {
    const auto& table = crcTable();
    std::vector<Weights> w(parent.size(), Weights{});
    Weights place{};
    for (unsigned b = 0; b < 8; ++b)
        place[b] = table[1u << b];
    for (std::size_t i = parent.size(); i-- > 0;) {
        for (unsigned b = 0; b < 8; ++b) {
            w[i][b] ^= place[b];
            place[b] = (place[b] >> 8) ^ table[place[b] & 0xff];
        }
        if (parent[i] >= 0) {
            for (unsigned b = 0; b < 8; ++b)
                w[std::size_t(parent[i])][b] ^= w[i][b];
        }
    }
    return w;
}

std::uint32_t changeOf(const Weights& w, std::uint8_t delta) {
    std::uint32_t c = 0;
    for (unsigned b = 0; b < 8; ++b) {
        if ((delta >> b) & 1)
            c ^= w[b];
    }
    return c;
}

// A copy that could show itself out of step: not as long as copies go, and
// followed by a byte of the output.
bool canShowStep(const Unit& u, std::uint64_t outputSize) {
    return u.kind == Unit::Kind::Symbol && u.symbol.kind == Symbol::Kind::Copy &&
           u.symbol.length < kMaxMatch && u.out + u.symbol.length < outputSize;
}

// A copy an encoder taking the longest match does not make: one that could
// have gone on, the byte after it that after its source.
bool outOfStep(const Unit& u, const std::vector<std::uint8_t>& out) {
    if (!canShowStep(u, out.size()))
        return false;
    const std::uint64_t after = u.out + u.symbol.length;
    return out[after] == out[after - u.symbol.distance];
}

// The first bit of the first such copy after bit `from`, or nothing.
std::optional<std::uint64_t> firstOutOfStep(const Reference& ref,
                                            const std::vector<std::uint8_t>& out,
                                            std::uint64_t from = 0) {
    for (const Unit& u : ref.units) {
        if (u.bit >= from && outOfStep(u, out))
            return u.bit;
    }
    return std::nullopt;
}

std::optional<std::size_t> firstOutOfStepUnit(const Reference& ref,
                                              const std::vector<std::uint8_t>& out) {
    for (std::size_t k = 0; k < ref.units.size(); ++k) {
        if (outOfStep(ref.units[k], out))
            return k;
    }
    return std::nullopt;
}

std::size_t copiesOutOfStep(const Reference& ref, const std::vector<std::uint8_t>& out) {
    return std::size_t(std::count_if(ref.units.begin(), ref.units.end(),
                                     [&out](const Unit& u) { return outOfStep(u, out); }));
}

// A copy out of step tells of a move only where what it and its source
// read is known; a second one soon after confirms it (an encoder's copies
// are cut short only where it stops looking ahead).
constexpr std::size_t kConfirmingCopies = 64;
// The move lies before the first copy it puts out of step, mostly within
// some hundred bytes (copies that read across it may land on text alike
// for a while); the copies read across this much before it are left out too.
constexpr std::uint64_t kMoveMargin = 256;
constexpr std::size_t kMostCuts = 32;

// From output position `cut` on, marks unknown each byte a copy read across
// the cut, or copied from a byte that is unknown. A copy reading across an
// earlier cut reads across this later one too; the bytes before it stay.
void markAcross(const Reference& ref, std::uint64_t cut, std::vector<std::uint8_t>& unknown) {
    for (std::size_t j = std::size_t(cut); j < ref.parent.size(); ++j) {
        const std::int32_t from = ref.parent[j];
        unknown[j] = std::uint8_t(from >= 0 &&
                                  (unknown[std::size_t(from)] != 0 || std::uint64_t(from) < cut));
    }
}

// A copy whose bytes, its source's and the byte after each are all known.
bool judgeable(const Unit& u, const std::vector<std::uint8_t>& unknown) {
    if (!canShowStep(u, unknown.size()))
        return false;
    const auto known = [&](std::uint64_t from, std::uint64_t n) {
        const auto first = unknown.begin() + std::ptrdiff_t(from);
        return std::find(first, first + std::ptrdiff_t(n), std::uint8_t(1)) ==
               first + std::ptrdiff_t(n);
    };
    return known(u.out, u.symbol.length + 1) &&
           known(u.out - u.symbol.distance, u.symbol.length + 1);
}

// The first unit from `from` on that is a judgeable copy out of step with
// another among the judgeable copies that follow it closely.
std::optional<std::size_t> confirmedOutOfStep(const Reference& ref,
                                              const std::vector<std::uint8_t>& out,
                                              const std::vector<std::uint8_t>& unknown,
                                              std::size_t from) {
    for (std::size_t k = from; k < ref.units.size(); ++k) {
        const Unit& u = ref.units[k];
        if (!judgeable(u, unknown) || !outOfStep(u, out))
            continue;
        std::size_t judged = 0;
        for (std::size_t n = k + 1; n < ref.units.size() && judged < kConfirmingCopies; ++n) {
            if (!judgeable(ref.units[n], unknown))
                continue;
            ++judged;
            if (outOfStep(ref.units[n], out))
                return k;
        }
    }
    return std::nullopt;
}

class FlipSearch {
public:
    // share: the search is one of so many that split one search's bounds.
    FlipSearch(std::string_view stream, const Checksum& expected, unsigned share = 1)
        : bytes_(stream.begin(), stream.end()), expected_(expected) {
        work_ = (64 * (std::uint64_t(stream.size()) * 8 + expected.size) + (1u << 20)) / share;
        inflateLeft_ = (kInflateBudget + kInflateTimes * expected.size) / share;
    }

    std::vector<std::uint64_t> run() {
        if (bytes_.empty() || bytes_.size() > kMaxStream || expected_.size > kMaxOutput)
            return {};
        std::vector<std::uint64_t> flips;
        if (!search(0, flips))
            return {};
        return flippedOnce(flips);
    }

    // After run() found nothing: the readings of the stream, with flips set
    // right, that came whole to the expected size with every copy in step,
    // where the stream as it is did not. Only flips that shift nothing are
    // left (nothing but the checksum shows them, and too many of them to
    // tell). The bytes the readings agree on are known, the first one's
    // flips given; nothing where there were too many readings.
    std::optional<AgreedOutput> inStep() {
        if (inStep_.bytes.empty() || readings_ > kMostReadings || !agreeWithNeighbours())
            return std::nullopt;
        return inStep_;
    }

private:
    // A bit set right twice (the wrong bit of a symbol, undone) was not flipped.
    static std::vector<std::uint64_t> flippedOnce(std::vector<std::uint64_t> flips) {
        std::sort(flips.begin(), flips.end());
        std::vector<std::uint64_t> once;
        for (std::size_t i = 0; i < flips.size(); ++i) {
            if (i + 1 < flips.size() && flips[i] == flips[i + 1])
                ++i;
            else
                once.push_back(flips[i]);
        }
        return once;
    }

    // A flip that moves the symbols may be told from the bits beside it
    // only by the checksum: another of them may fall back into step just as
    // well, having made other bytes on the way (and the copies of them
    // after). Each of the first reading's flips is swapped for each bit
    // near it; the readings that also come whole to the size, in step, mark
    // the bytes they differ on unknown. False where the bound ran out first.
    bool agreeWithNeighbours() {
        std::uint64_t left = kInflateBudget;
        const std::vector<std::uint64_t> bits = inStep_.bits;
        for (const std::uint64_t bit : bits)
            flip(bit);
        const std::uint64_t end = std::uint64_t(bytes_.size()) * 8;
        bool done = true;
        for (std::size_t i = 0; i < bits.size() && done; ++i) {
            const std::uint64_t b = bits[i];
            flip(b);
            const std::uint64_t from = b > kNeighbourBits ? b - kNeighbourBits : 0;
            for (std::uint64_t p = from; p < std::min(end, b + kNeighbourBits + 1); ++p) {
                if (p == b || std::find(bits.begin(), bits.end(), p) != bits.end())
                    continue;
                // Walking the stream costs about as much as inflating it.
                const std::uint64_t cost = expected_.size + bytes_.size() + 1;
                if (left < cost) {
                    done = false;
                    break;
                }
                left -= cost;
                Reference neighbour;
                const bool alike = readFlipped(p, neighbour, expected_.size) && neighbour.whole &&
                                   scratch_.size() == expected_.size &&
                                   !firstOutOfStep(neighbour, scratch_);
                for (std::size_t n = 0; alike && n < scratch_.size(); ++n)
                    inStep_.unknown[n] |= std::uint8_t(scratch_[n] != inStep_.bytes[n]);
            }
            flip(b);
        }
        for (const std::uint64_t bit : bits)
            flip(bit);
        return done;
    }

    // The stream as read now (ref_, output_) came whole to the expected
    // size, not to its checksum.
    void noteReading(const std::vector<std::uint64_t>& flips) {
        if (readings_ > kMostReadings || firstOutOfStep(ref_, output_))
            return;
        std::vector<std::uint64_t> bits = flippedOnce(flips);
        if (bits.empty()) {
            readings_ = kMostReadings + 1;  // it reads in step as it is: nothing to set right
            return;
        }
        // In step tells only where enough copies after the flips could show
        // otherwise.
        const std::size_t judged =
            std::size_t(std::count_if(ref_.units.begin(), ref_.units.end(), [&](const Unit& u) {
                return u.bit > bits.front() && canShowStep(u, output_.size());
            }));
        if (judged < kConfirmingCopies)
            return;
        if (++readings_ > kMostReadings)
            return;
        if (inStep_.bytes.empty()) {
            inStep_.bits = std::move(bits);
            inStep_.bytes = output_;
            inStep_.unknown.assign(output_.size(), 0);
            return;
        }
        for (std::size_t i = 0; i < output_.size(); ++i)
            inStep_.unknown[i] |= std::uint8_t(output_[i] != inStep_.bytes[i]);
    }

    BitSpan span() const { return {bytes_.data(), bytes_.size(), 0}; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }
    void flip(std::uint64_t bit) { bytes_[bit / 8] ^= std::uint8_t(1u << (bit % 8)); }

    // The unit whose bits hold `bit`.
    std::size_t unitAt(std::uint64_t bit) const {
        const auto it = std::upper_bound(ref_.units.begin(), ref_.units.end(), bit,
                                         [](std::uint64_t b, const Unit& u) { return b < u.bit; });
        return std::size_t(it - ref_.units.begin()) - 1;
    }

    // The stream, with `bits` flipped, inflates to what is expected.
    bool inflatesRight(std::initializer_list<std::uint64_t> bits) {
        if (inflateLeft_ < expected_.size + 1)
            return false;
        inflateLeft_ -= expected_.size + 1;
        for (const std::uint64_t bit : bits)
            flip(bit);
        const bool right = inflatesTo(view(), expected_, scratch_);
        for (const std::uint64_t bit : bits)
            flip(bit);
        return right;
    }

    // How far the symbols read cleanly from some bit, and whether they
    // read to the end of a final block having made the expected size.
    struct Reach {
        std::uint64_t bit = 0;
        bool whole = false;
        // Where it read to the end of a final block: how far the output's
        // size is from the expected one.
        std::uint64_t sizeOff = UINT64_MAX;
    };

    // From `bit` (inside a block decoding with `codes`, or at a header when
    // there are none) on, as far as the symbols read cleanly.
    Reach walkFrom(std::uint64_t bit, std::uint64_t out, const BlockCodes* codes, bool final) {
        const BitSpan in = span();
        BlockHeader header;
        BlockCodes own;
        Reach reach;
        for (;;) {
            reach.bit = bit;
            if (!codes) {
                if (work_ < kHeaderWork)
                    return reach;
                work_ -= kHeaderWork;
                if (readBlockHeader(in, bit, header, own) != flate::Step::Ok)
                    return reach;
                bit = header.end;
                final = header.final;
                if (header.type == BlockHeader::Type::Stored) {
                    bit += 8u * header.storedLength;
                    out += header.storedLength;
                    if (!in.has(bit, 0) || out > expected_.size + kSizeSlack)
                        return reach;
                    reach.bit = bit;
                    if (final)
                        return ended(reach, out);
                    continue;
                }
                codes = &codesOf(header, own);
            }
            for (;;) {
                if (work_ == 0)
                    return reach;
                --work_;
                Symbol s;
                if (decodeSymbol(in, bit, *codes, s) != flate::Step::Ok ||
                    (s.kind == Symbol::Kind::Copy && s.distance > out))
                    return reach;
                bit += s.bits;
                out += s.produces();
                reach.bit = bit;
                if (out > expected_.size + kSizeSlack)
                    return reach;
                if (s.kind == Symbol::Kind::End)
                    break;
            }
            if (final)
                return ended(reach, out);
            codes = nullptr;
        }
    }

    Reach ended(Reach reach, std::uint64_t out) const {
        reach.whole = out == expected_.size;
        reach.sizeOff = out > expected_.size ? out - expected_.size : expected_.size - out;
        return reach;
    }

    bool walksWhole(std::uint64_t bit, std::uint64_t out, const BlockCodes* codes, bool final) {
        return walkFrom(bit, out, codes, final).whole;
    }

    struct WholeFound {
        std::vector<std::uint64_t> bits;  // the flips that make it right
        // The likeliest flips that move the symbols and give the right
        // size, but not the checksum: one of them and another besides may.
        std::vector<std::uint64_t> sizeFits;
        std::vector<std::uint64_t> others;  // the less likely ones, not yet checked
        std::uint64_t movesFrom = 0;        // moves from here on not yet looked at
    };

    // The stream decodes whole but to something else. First the flips that
    // leave the symbols in place, whose checksum is known without
    // inflating (one of them, or two together), then those that move them.
    WholeFound searchWhole(bool silent, bool moves, const std::vector<std::uint64_t>& applied) {
        if (weightsRead_ != read_) {
            if (!chargeWeights())
                return {};
            weights_ = weightsOf(ref_.parent);
            weightsRead_ = read_;
        }
        const std::vector<Weights>& weights = weights_;
        const std::uint32_t wanted = crcOf(output_) ^ expected_.crc;
        const bool sameSize = silent && output_.size() == expected_.size;
        const std::uint64_t end = ref_.failBit;
        std::vector<Change> changes;
        if (sameSize) {
            for (std::uint64_t p = 0; p < end && work_ > 0 && trials_ < kMaxTrials; ++p, --work_) {
                const std::size_t k = unitAt(p);
                if (const auto c = changeOfFlip(k, p, weights)) {
                    ++trials_;
                    if (*c == wanted && inflatesRight({p}))
                        return {{p}, {}, {}, 0};
                    changes.push_back({*c, p, k});
                }
            }
            // Among many pairs, some other pair gives the same checksum by
            // chance (CRC-32 tells four flipped bits apart only so far):
            // pairs are tried only where they are few.
            const std::uint64_t pairs = std::uint64_t(changes.size()) * changes.size() / 2;
            if (trials_ + pairs <= kMaxPairTrials)
                if (const auto pair = pairOf(changes, wanted))
                    return {*pair, {}, {}, 0};
            if (auto swapped = otherChoice(applied, changes))
                return {std::move(*swapped), {}, {}, 0};
        }
        WholeFound found;
        if (!moves)
            return found;
        // Many moves give the right size by chance. The one that shifted the
        // output lies a little before the first copy out of step: those are
        // looked at first, nearest first; the rest only after.
        found.movesFrom = firstCopyOutOfStep();
        std::vector<std::uint64_t> fits;
        if (const auto right = movesIn(0, found.movesFrom, weights, fits, false))
            return {{*right}, {}, {}, 0};
        std::reverse(fits.begin(), fits.end());
        const auto likeliest = std::min<std::size_t>(fits.size(), kLikeliestMoves);
        for (std::size_t i = 0; i < likeliest; ++i) {
            if (inflatesRight({fits[i]}))
                return {{fits[i]}, {}, {}, 0};
        }
        // Of the likeliest and as many more, those that leave the fewest
        // copies out of step go on to the next flip; the others in the
        // stream's order, as far as the bounds reach. The first copy out of
        // step may be another flip's, one that shifts nothing: the moves
        // just after it are among the likeliest too.
        std::vector<std::uint64_t> after;
        movesIn(found.movesFrom, std::min(found.movesFrom + kBitsPastStep, end), weights, after,
                false);
        std::vector<std::uint64_t> ranked(
            fits.begin(), fits.begin() + std::ptrdiff_t(std::min(fits.size(), kMostMoves)));
        ranked.insert(ranked.end(), after.begin(),
                      after.begin() + std::ptrdiff_t(std::min(after.size(), kMostMoves / 2)));
        const std::size_t fewest = putInStepFirst(ranked);
        ranked.resize(std::min(ranked.size(), std::clamp(fewest, kAlternatives, kMostInStep)));
        found.sizeFits = ranked;
        for (auto it = fits.rbegin(); it != fits.rend() - std::ptrdiff_t(likeliest); ++it) {
            if (std::find(ranked.begin(), ranked.end(), *it) == ranked.end())
                found.others.push_back(*it);
        }
        return found;
    }

    // The flips in [from, to) that move the symbols and give the right size
    // (`fits`), or one of the header that makes the stream right. With
    // `check`, each that fits is inflated and checked at once.
    std::optional<std::uint64_t> movesIn(std::uint64_t from, std::uint64_t to,
                                         const std::vector<Weights>& weights,
                                         std::vector<std::uint64_t>& fits, bool check) {
        for (std::uint64_t p = from; p < to && work_ > 0; ++p) {
            const std::size_t k = unitAt(p);
            const Unit& u = ref_.units[k];
            if (u.kind == Unit::Kind::Header) {
                flip(p);
                const bool whole = walksWhole(u.bit, u.out, nullptr, false);
                flip(p);
                if (whole && inflatesRight({p}))
                    return p;
            } else if (u.kind == Unit::Kind::Symbol && !changeOfFlip(k, p, weights) &&
                       movedFits(k, p)) {
                if (check && inflatesRight({p}))
                    return p;
                fits.push_back(p);
                if (check && fits.size() == kMostMoves)
                    break;
            }
        }
        return std::nullopt;
    }

    // After the likeliest moves and what follows them were searched: the
    // others, then some of the moves after the first copy out of step
    // (an encoder that does not take the longest match makes such copies
    // anywhere).
    std::optional<std::uint64_t> lessLikelyMoves(const WholeFound& found) {
        for (const std::uint64_t p : found.others) {
            if (inflatesRight({p}))
                return p;
        }
        if (!readAsItIs())
            return std::nullopt;
        std::vector<std::uint64_t> fits;
        const std::uint64_t to = std::min(ref_.failBit, found.movesFrom + kBitsBeforeFailure);
        if (!chargeWeights())
            return std::nullopt;
        return movesIn(found.movesFrom, to, weightsOf(ref_.parent), fits, true);
    }

    // The table of what each output byte weighs in the checksum keeps 32
    // bytes for each: it costs as much as inflating the output several
    // times, which a stream that inflates to far more than its own size
    // (compressed zeros) makes dear. Counted with the inflating.
    bool chargeWeights() {
        const std::uint64_t cost = kWeightsCost * output_.size();
        if (inflateLeft_ < cost)
            return false;
        inflateLeft_ -= cost;
        return true;
    }

    // Decoding fails, but a copy out of step showed before: a flip that
    // shifted the output lies a little before it, and the flips after it
    // are judged better once it is set right. The bits that may be it,
    // as decoding tells them when it goes on in step past the copy.
    std::vector<std::uint64_t> flipsBeforeTrouble() {
        if (earlySearches_ == kEarlySearches)
            return {};
        ++earlySearches_;
        inflateWhole(view(), kMaxOutput, output_);  // what decodes before the failure
        const std::uint64_t trouble = firstCopyOutOfStep();
        if (trouble >= ref_.failBit)
            return {};
        const std::size_t k = unitAt(trouble);
        const Unit& u = ref_.units[k];
        const Block& block = ref_.blocks[u.block];
        FlipQuestion q;
        q.in = span();
        q.codes = &block.decoding();
        q.finalBlock = block.header.final;
        lost_.assign(output_.size(), 0);
        q.text = {output_.data(), lost_.data(), 0, output_.size()};
        // The copy shows out of step by the byte after it, which the next
        // symbol makes: the flip may lie in that one too.
        const bool next = k + 1 < ref_.units.size() && ref_.units[k + 1].block == u.block &&
                          ref_.units[k + 1].kind == Unit::Kind::Symbol;
        q.trouble = next ? ref_.units[k + 1].bit + ref_.units[k + 1].symbol.bits
                         : u.bit + 2 * kMaxSymbolBits;
        q.inputEnds = true;
        q.cleanSymbols = kEarlyFlipSymbols;  // the checksum confirms in the end
        for (const Unit& w : ref_.units) {
            if (w.block == u.block && w.kind == Unit::Kind::Symbol && w.bit < q.trouble)
                q.starts.push_back({w.bit, w.out});
        }
        std::vector<std::uint64_t> bits = flipsThatDecodeCleanly(q);
        if (bits.size() > kAlternatives)
            bits.resize(kAlternatives);
        return bits;
    }

    // The first bit of the first copy that could have gone on (the byte
    // after it is the one after its source), which an encoder taking the
    // longest match does not make; or the stream's end.
    std::uint64_t firstCopyOutOfStep() const {
        return firstOutOfStep(ref_, output_).value_or(ref_.failBit);
    }

    // A flip whose checksum change is known, in unit `unit`.
    struct Change {
        std::uint32_t crc = 0;
        std::uint64_t bit = 0;
        std::size_t unit = 0;
    };

    // Two flips in different symbols whose changes make up the one wanted.
    std::optional<std::vector<std::uint64_t>> pairOf(std::vector<Change>& changes,
                                                     std::uint32_t wanted) {
        std::sort(changes.begin(), changes.end(),
                  [](const Change& a, const Change& b) { return a.crc < b.crc; });
        for (const Change& first : changes) {
            const std::uint32_t rest = wanted ^ first.crc;
            auto it = std::lower_bound(changes.begin(), changes.end(), rest,
                                       [](const Change& c, std::uint32_t v) { return c.crc < v; });
            for (; it != changes.end() && it->crc == rest; ++it) {
                if (it->unit != first.unit && it->bit > first.bit &&
                    inflatesRight({first.bit, it->bit}))
                    return std::vector<std::uint64_t>{first.bit, it->bit};
            }
            if (inflateLeft_ < expected_.size + 1)
                break;
        }
        return std::nullopt;
    }

    // A flip set right earlier as one of a few bits that read on alike may
    // have been the wrong one of them: each other one in its place, with at
    // most one flip that shifts nothing besides (its checksum change taken
    // as in the stream as it is, and confirmed by inflating).
    std::optional<std::vector<std::uint64_t>> otherChoice(const std::vector<std::uint64_t>& applied,
                                                          std::vector<Change>& changes) {
        if (choices_.empty())
            return std::nullopt;
        std::sort(changes.begin(), changes.end(),
                  [](const Change& a, const Change& b) { return a.crc < b.crc; });
        for (const std::vector<std::uint64_t>& choice : choices_) {
            const auto chosen =
                std::find_first_of(applied.begin(), applied.end(), choice.begin(), choice.end());
            if (chosen == applied.end())
                continue;
            const std::uint64_t c = *chosen;
            for (const std::uint64_t a : choice) {
                if (a == c || trials_ + changes.size() + 1 > kMaxTrials ||
                    inflateLeft_ < expected_.size + 1)
                    continue;
                inflateLeft_ -= expected_.size + 1;
                flip(c);
                flip(a);
                const bool whole = inflateWhole(view(), expected_.size, scratch_) &&
                                   scratch_.size() == expected_.size;
                flip(a);
                flip(c);
                if (!whole)
                    continue;
                trials_ += changes.size() + 1;
                const std::uint32_t rest = crcOf(scratch_) ^ expected_.crc;
                if (rest == 0)
                    return std::vector<std::uint64_t>{c, a};
                auto it =
                    std::lower_bound(changes.begin(), changes.end(), rest,
                                     [](const Change& x, std::uint32_t v) { return x.crc < v; });
                for (; it != changes.end() && it->crc == rest; ++it) {
                    if (inflatesRight({c, a, it->bit}))
                        return std::vector<std::uint64_t>{c, a, it->bit};
                }
            }
        }
        return std::nullopt;
    }

    // The checksum change of flipping bit `p` of unit `k`, where the flip
    // leaves every symbol where it was.
    std::optional<std::uint32_t> changeOfFlip(std::size_t k, std::uint64_t p,
                                              const std::vector<Weights>& weights) {
        const Unit& u = ref_.units[k];
        if (u.kind == Unit::Kind::StoredByte)
            return changeOf(weights[u.out], std::uint8_t(1u << (p - u.bit)));
        const std::optional<Symbol> flipped = sameShapeFlip(u, p);
        if (!flipped)
            return std::nullopt;
        const Symbol& s = *flipped;
        const Symbol& was = u.symbol;
        if (s.kind == Symbol::Kind::Literal)
            return changeOf(weights[u.out], std::uint8_t(s.literal ^ was.literal));
        if (s.kind == Symbol::Kind::Copy && s.distance <= u.out)
            return copyChange(u.out, s.length, s.distance, was.distance, weights);
        return std::nullopt;
    }

    // What reading a copy from another distance does to the checksum.
    // Copies that overlap themselves are left out: their bytes weigh
    // through each other.
    std::optional<std::uint32_t> copyChange(std::uint64_t at, unsigned length, unsigned distance,
                                            unsigned was, const std::vector<Weights>& weights) {
        if (distance < length || was < length)
            return std::nullopt;
        std::uint32_t c = 0;
        for (unsigned t = 0; t < length; ++t)
            c ^= changeOf(weights[at + t], output_[at + t] ^ output_[at + t - distance]);
        return c;
    }

    // Where a flip that moves the symbols leads within a few symbols.
    struct Move {
        enum class Kind : std::uint8_t { Fails, InStep, EndsBlock, Unsettled } kind = Kind::Fails;
        std::int64_t total = 0;  // InStep: the size of the whole output it gives
        std::uint64_t bit = 0;   // EndsBlock, Unsettled: where the walk stopped
        std::uint64_t out = 0;
    };

    // A flip that moves the symbols: walked until they fall back into step
    // with the stream's, which tells the size it gives.
    Move walkMoved(std::size_t k, std::uint64_t p) {
        const Unit& u = ref_.units[k];
        const BlockCodes& codes = ref_.blocks[u.block].decoding();
        flip(p);
        const BitSpan in = span();
        Move m;
        m.kind = Move::Kind::Unsettled;
        m.bit = u.bit;
        m.out = u.out;
        std::size_t j = k + 1;
        for (unsigned n = 0; n < kResyncSymbols && work_ > 0; ++n) {
            --work_;
            Symbol s;
            if (decodeSymbol(in, m.bit, codes, s) != flate::Step::Ok ||
                (s.kind == Symbol::Kind::Copy && s.distance > m.out)) {
                m.kind = Move::Kind::Fails;
                break;
            }
            m.bit += s.bits;
            m.out += s.produces();
            if (s.kind == Symbol::Kind::End) {
                m.kind = Move::Kind::EndsBlock;  // a block end the stream did not have
                break;
            }
            while (j < ref_.units.size() && ref_.units[j].bit < m.bit)
                ++j;
            if (j < ref_.units.size() && ref_.units[j].bit == m.bit &&
                ref_.units[j].block == u.block && ref_.units[j].kind == Unit::Kind::Symbol) {
                m.kind = Move::Kind::InStep;
                m.total = std::int64_t(output_.size()) +
                          (std::int64_t(m.out) - std::int64_t(ref_.units[j].out));
                break;
            }
        }
        flip(p);
        return m;
    }

    bool movedFits(std::size_t k, std::uint64_t p) {
        const Move m = walkMoved(k, p);
        const Block& block = ref_.blocks[ref_.units[k].block];
        const bool final = block.header.final;
        switch (m.kind) {
            case Move::Kind::Fails:
                return false;
            case Move::Kind::InStep:
                return m.total == std::int64_t(expected_.size);
            case Move::Kind::EndsBlock:
            case Move::Kind::Unsettled:
                break;
        }
        // Only a walk to the end tells.
        flip(p);
        const bool fits =
            m.kind == Move::Kind::EndsBlock
                ? (final ? m.out == expected_.size : walksWhole(m.bit, m.out, nullptr, false))
                : walksWhole(m.bit, m.out, &block.decoding(), final);
        flip(p);
        return fits;
    }

    // Two moves, neither of which gives the size alone: the first lies a
    // little before the first copy out of step, and the right one puts the
    // copies in step up to the second. Of the moves nearest before it that
    // fall back into step, those after which the stream reads in step
    // longest.
    std::vector<std::uint64_t> movesIntoStep() {
        const std::uint64_t trouble = firstCopyOutOfStep();
        if (trouble >= ref_.failBit)
            return {};
        const std::uint64_t from = trouble > kBitsBeforeFailure ? trouble - kBitsBeforeFailure : 0;
        std::vector<Reading> inStep;
        std::size_t tried = 0;
        std::size_t walked = 0;
        for (std::uint64_t p = trouble;
             p-- > from && tried < kMostMoves && walked < kMostWalkedMoves && work_ > 0;) {
            const std::size_t k = unitAt(p);
            const Unit& u = ref_.units[k];
            if (u.kind != Unit::Kind::Symbol || sameShapeFlip(u, p))
                continue;
            const Move m = walkMoved(k, p);
            if (m.kind != Move::Kind::InStep)
                continue;
            ++walked;
            if (!readsInStepPast(k, p, m, trouble))
                continue;
            ++tried;
            const std::optional<Reading> r = readWith(p, p + 1);
            if (!r)
                break;
            if (r->until > trouble)
                inStep.push_back(*r);
        }
        return likeliest(inStep);
    }

    // A flip tried, and how the stream reads with it.
    struct Reading {
        std::uint64_t bit = 0;
        std::uint64_t until = 0;  // the first copy out of step, or the end
        std::size_t outOfStep = 0;
        bool whole = false;
        std::uint64_t size = 0;  // of the output
    };

    // The stream read with bit p flipped, copies out of step looked for
    // from bit `from` on; nothing where the bounds are spent.
    std::optional<Reading> readWith(std::uint64_t p, std::uint64_t from) {
        Reference flipped;
        if (!decodeWith(p, flipped))
            return std::nullopt;
        return Reading{p, firstOutOfStep(flipped, scratch_, from).value_or(endOf(flipped)),
                       copiesOutOfStep(flipped, scratch_), flipped.whole, scratch_.size()};
    }

    // Those that read in step furthest first; of those that read as far
    // (flips that shift nothing put a copy out of step here and there),
    // those that leave the fewest copies out of step.
    static std::vector<std::uint64_t> likeliest(std::vector<Reading>& readings) {
        std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
            return a.until != b.until ? a.until > b.until : a.outOfStep < b.outOfStep;
        });
        std::vector<std::uint64_t> bits;
        for (std::size_t i = 0; i < readings.size() && i < kAlternatives; ++i)
            bits.push_back(readings[i].bit);
        return bits;
    }

    // Flips that change bytes and not the size, behind the first copy out
    // of step: one of the two bytes it compares (the one after it, the one
    // after its source) is wrong, and so is what made it, or what a chain of
    // copies led it from. The bits of those symbols and of the few before
    // where each chain starts (a flip may read on differently for a symbol
    // or two and fall back into step having made as many bytes) are tried;
    // those after which the stream reads whole to its size with copies in
    // step further, and fewer of them out of step, go on to the search.
    std::vector<std::uint64_t> flipsBehindTrouble() {
        const std::optional<std::size_t> first = firstOutOfStepUnit(ref_, output_);
        if (!first)
            return {};
        // A move puts many copies after it out of step; a flip that shifts
        // nothing, only those that read what it changed, here and there.
        const std::size_t before = copiesOutOfStep(ref_, output_);
        if (before < kLeastPutInStep || anotherOutOfStepSoon(*first))
            return {};
        const Unit& c = ref_.units[*first];
        const std::uint64_t after = c.out + c.symbol.length;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // bits [from, to)
        std::vector<std::pair<std::uint64_t, std::uint64_t>> chains;
        for (std::uint64_t pos : {after, after - c.symbol.distance}) {
            for (std::size_t n = 0; n < kChainSteps; ++n) {
                const Unit& u = ref_.units[unitMaking(pos)];
                const std::int32_t from = ref_.parent[std::size_t(pos)];
                if (from < 0) {
                    spans.push_back({u.bit > kBitsBeforeChain ? u.bit - kBitsBeforeChain : 0,
                                     u.bit + u.symbol.bits});
                    break;
                }
                chains.push_back({u.bit, u.bit + u.symbol.bits});
                pos = std::uint64_t(from);
            }
        }
        spans.insert(spans.end(), chains.begin(), chains.end());
        std::vector<Reading> better;
        std::vector<std::uint64_t> tried;
        for (const auto& [from, to] : spans) {
            for (std::uint64_t p = from; p < to && tried.size() < kMostBehindTrouble; ++p) {
                if (std::find(tried.begin(), tried.end(), p) != tried.end())
                    continue;
                tried.push_back(p);
                // Only those after which the copy and those just after it
                // read in step are inflated.
                const std::size_t k = unitAt(p);
                if (ref_.units[k].kind != Unit::Kind::Symbol)
                    continue;
                const Move m = walkMoved(k, p);
                if (m.kind != Move::Kind::InStep || m.total != std::int64_t(output_.size()) ||
                    !readsInStepPast(k, p, m, c.bit))
                    continue;
                const std::optional<Reading> r = readWith(p, 0);
                if (!r)
                    return {};
                if (r->whole && r->size == output_.size() && r->until > c.bit &&
                    r->outOfStep + kLeastPutInStep <= before)
                    better.push_back(*r);
            }
        }
        return likeliest(better);
    }

    // Whether another copy out of step follows unit k among the next
    // copies that can show it.
    bool anotherOutOfStepSoon(std::size_t k) const {
        std::size_t seen = 0;
        for (std::size_t n = k + 1; n < ref_.units.size() && seen < kConfirmingCopies; ++n) {
            const Unit& u = ref_.units[n];
            if (!canShowStep(u, output_.size()))
                continue;
            ++seen;
            if (outOfStep(u, output_))
                return true;
        }
        return false;
    }

    // The symbol or stored byte that made output byte `pos`.
    std::size_t unitMaking(std::uint64_t pos) const {
        auto it = std::upper_bound(ref_.units.begin(), ref_.units.end(), pos,
                                   [](std::uint64_t o, const Unit& u) { return o < u.out; });
        for (;;) {
            --it;
            const std::uint64_t made = it->kind == Unit::Kind::StoredByte ? 1
                                       : it->kind == Unit::Kind::Symbol   ? it->symbol.produces()
                                                                          : 0;
            if (it->out + made > pos)
                return std::size_t(it - ref_.units.begin());
        }
    }

    std::uint64_t endOf(const Reference& r) const {
        return r.failBit > 0 ? r.failBit : std::uint64_t(bytes_.size()) * 8;
    }

    // With bit p of unit k flipped (a move m that falls back into step),
    // whether the copies from it to past `trouble`, the first copy out of
    // step, all read in step: that output made again on the stream's own
    // before the flip. Far cheaper than inflating the whole stream, it
    // sorts out the many moves near the trouble that leave it as it was.
    bool readsInStepPast(std::size_t k, std::uint64_t p, const Move& m, std::uint64_t trouble) {
        const Unit& u = ref_.units[k];
        const std::uint64_t base = u.out;
        tail_.clear();
        const auto at = [&](std::uint64_t pos) {
            return pos < base ? output_[pos] : tail_[pos - base];
        };
        // A copy is judged once the byte after it is made.
        std::uint64_t copyEnd = 0;
        std::uint64_t copySource = 0;
        bool copyOpen = false;
        unsigned judgedPast = 0;
        bool inStep = true;
        const auto make = [&](const Symbol& s, bool pastTrouble) {
            const std::uint64_t pos = base + tail_.size();
            // Shifted back, a copy of the stream's may reach before the output.
            if (s.kind == Symbol::Kind::Copy && s.distance > pos) {
                inStep = false;
                return;
            }
            if (s.kind == Symbol::Kind::Literal)
                tail_.push_back(s.literal);
            for (unsigned t = 0; s.kind == Symbol::Kind::Copy && t < s.length; ++t)
                tail_.push_back(at(pos + t - s.distance));
            if (copyOpen && base + tail_.size() > copyEnd) {
                copyOpen = false;
                if (at(copyEnd) == at(copySource))
                    inStep = false;
                judgedPast += pastTrouble;
            }
            if (s.kind == Symbol::Kind::Copy && s.length < kMaxMatch) {
                copyOpen = true;
                copyEnd = pos + s.length;
                copySource = copyEnd - s.distance;
            }
        };
        const BlockCodes& codes = ref_.blocks[u.block].decoding();
        flip(p);
        const BitSpan in = span();
        for (std::uint64_t bit = u.bit; bit < m.bit && inStep && work_ > 0; --work_) {
            Symbol s;
            if (decodeSymbol(in, bit, codes, s) != flate::Step::Ok)
                inStep = false;  // walkMoved read these cleanly: not met
            bit += s.bits;
            if (inStep)
                make(s, false);
        }
        flip(p);
        std::size_t j = k + 1;
        while (j < ref_.units.size() && ref_.units[j].bit < m.bit)
            ++j;
        for (; j < ref_.units.size() && inStep && work_ > 0; ++j, --work_) {
            const Unit& w = ref_.units[j];
            if (w.block != u.block || w.kind != Unit::Kind::Symbol ||
                (w.bit > trouble && judgedPast >= kJudgedPastTrouble))
                break;
            make(w.symbol, w.bit > trouble);
            if (w.symbol.kind == Symbol::Kind::End)
                break;
        }
        return inStep;
    }

    // Scattered flips: each one that stops decoding is set right in turn
    // (one of those after which decoding goes on furthest: where several
    // go as far, each is tried); then one that shifts the output to the
    // right size, and one that shifts nothing. Only the checksum, over all
    // of them, decides.
    bool search(unsigned depth, std::vector<std::uint64_t>& flips, bool sizeFitted = false) {
        if (readAsItIs()) {
            if (output_.size() == expected_.size) {
                if (crcOf(output_) == expected_.crc)
                    return true;
                noteReading(flips);
            }
            // After a move that gave the size, only a flip that shifts nothing.
            const WholeFound silent = searchWhole(true, false, flips);
            flips.insert(flips.end(), silent.bits.begin(), silent.bits.end());
            if (!silent.bits.empty())
                return true;
            // A flip that shifted the output, with one that shifts nothing
            // besides: the first gives the size, the second the checksum.
            if (sizeFitted)
                return false;
            // Flips that shift nothing put copies out of step where they
            // mislead the search for moves, or where there are too many of
            // them for the checksum alone: those that put copies in step
            // are set right first, within a share of the bounds.
            if (depth < kMaxFlips) {
                std::vector<std::uint64_t> behind;
                if (within(1, 4, [&] {
                        behind = flipsBehindTrouble();
                        return tryEach(behind, depth, flips);
                    }))
                    return true;
                if (!behind.empty())
                    readAsItIs();  // the searches after those read the stream otherwise
            }
            const WholeFound last = searchWhole(false, true, flips);
            flips.insert(flips.end(), last.bits.begin(), last.bits.end());
            if (!last.bits.empty())
                return true;
            // Part of the bounds is kept for two moves, which come last.
            if (depth < kMaxFlips &&
                within(2, 3, [&] { return tryEach(last.sizeFits, depth, flips, true); }))
                return true;
            if (const std::optional<std::uint64_t> later = lessLikelyMoves(last)) {
                flips.push_back(*later);
                return true;
            }
            // Two moves: the first set right, the search goes on for the
            // second.
            return depth < kMaxFlips && tryEach(movesIntoStep(), depth, flips);
        }
        if (depth >= kMaxFlips)
            return false;
        if (tryEach(flipsBeforeTrouble(), depth, flips))
            return true;
        const Found found = searchNearFailure();
        if (found.right) {
            flips.push_back(found.bits.front());
            return true;
        }
        return tryEach(found.bits, depth, flips);
    }

    // The stream with the flips set right so far: its walk (ref_) and,
    // where it reads whole, its output (output_).
    bool readAsItIs() {
        ++read_;
        ref_ = Reference{};
        walkReference(span(), ref_);
        return ref_.whole && inflateWhole(view(), kMaxOutput, output_);
    }

    // `step` within a share of the bounds left; what it leaves unspent
    // stays for what follows.
    template <class Step>
    bool within(std::uint64_t parts, std::uint64_t of, Step&& step) {
        const std::uint64_t work = work_;
        const std::uint64_t inflate = inflateLeft_;
        const std::uint64_t allowedWork = work / of * parts;
        const std::uint64_t allowedInflate = inflate / of * parts;
        work_ = allowedWork;
        inflateLeft_ = allowedInflate;
        const bool done = step();
        work_ = work - (allowedWork - work_);
        inflateLeft_ = inflate - (allowedInflate - inflateLeft_);
        return done;
    }

    // Each of `bits` set right in turn, and the search gone on from there.
    bool tryEach(const std::vector<std::uint64_t>& bits, unsigned depth,
                 std::vector<std::uint64_t>& flips, bool sizeFitted = false) {
        if (bits.size() > 1)
            choices_.push_back(bits);
        bool right = false;
        for (const std::uint64_t bit : bits) {
            if (work_ == 0)
                break;
            flip(bit);
            flips.push_back(bit);
            right = search(depth + 1, flips, sizeFitted);
            flip(bit);
            if (right)
                break;
            flips.pop_back();
        }
        if (bits.size() > 1)
            choices_.pop_back();
        return right;
    }

    struct Found {
        std::vector<std::uint64_t> bits;  // the right one, or those that go furthest
        bool right = false;               // the stream now inflates to what is expected
    };

    // Where a flip that stops decoding may lie: anywhere in a header that
    // fails, or a little before where the symbols fail.
    std::pair<std::uint64_t, std::uint64_t> bitsNearFailure() const {
        const std::uint64_t fail = ref_.failBit;
        const std::uint64_t from = ref_.failedInHeader         ? fail
                                   : fail > kBitsBeforeFailure ? fail - kBitsBeforeFailure
                                                               : 0;
        const std::uint64_t to =
            std::min<std::uint64_t>(ref_.failedInHeader ? fail + kLongestHeader : fail + 64,
                                    std::uint64_t(bytes_.size()) * 8);
        return {from, to};
    }

    // With bit `p` flipped, how far the stream reads cleanly: from the
    // symbol or header it lies in.
    std::optional<Reach> reachWithFlip(std::uint64_t p) {
        std::uint64_t bit = ref_.failBit;
        std::uint64_t out = ref_.failOut;
        const BlockCodes* codes = nullptr;
        bool final = false;
        if (!(ref_.failedInHeader && p >= ref_.failBit) && !ref_.units.empty()) {
            const Unit& u = ref_.units[unitAt(p)];
            if (u.kind == Unit::Kind::StoredByte)
                return std::nullopt;  // stored bytes decode whatever their value
            // A flip that leaves its symbol as long, in bits and in output,
            // changes only what bytes come out: decoding fails where it did
            // (where it fails depends on the symbols' lengths and the
            // output's size alone).
            if (p < ref_.failBit && sameShapeFlip(u, p))
                return std::nullopt;
            bit = u.bit;
            out = u.out;
            if (u.kind == Unit::Kind::Symbol) {
                codes = &ref_.blocks[u.block].decoding();
                final = ref_.blocks[u.block].header.final;
            }
        }
        flip(p);
        const Reach reach = walkFrom(bit, out, codes, final);
        flip(p);
        return reach;
    }

    // Symbol unit u with bit p flipped, where it is as long, in bits and in
    // output, as it was.
    std::optional<Symbol> sameShapeFlip(const Unit& u, std::uint64_t p) const {
        if (u.kind != Unit::Kind::Symbol)
            return std::nullopt;
        Symbol s;
        if (!decodeBits(span().peek(u.bit) ^ (std::uint64_t(1) << (p - u.bit)),
                        ref_.blocks[u.block].decoding(), s))
            return std::nullopt;
        const Symbol& was = u.symbol;
        if (s.bits != was.bits || s.kind != was.kind || s.produces() != was.produces())
            return std::nullopt;
        return s;
    }

    // The stream fails to decode: the bit near the failure that makes it
    // inflate right, or else those after which the symbols go on furthest.
    Found searchNearFailure() {
        const std::uint64_t fail = ref_.failBit;
        const auto [from, to] = bitsNearFailure();
        Found best;
        std::uint64_t bestReach = fail + kLeastGain - 1;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> furthest;  // bit, size off
        std::vector<std::uint64_t> whole;
        for (std::uint64_t p = from; p < to && work_ > 0; ++p) {
            const std::optional<Reach> tried = reachWithFlip(p);
            if (!tried)
                continue;
            const Reach& reach = *tried;
            if (reach.whole && inflatesRight({p}))
                return {{p}, true};
            if (reach.whole && whole.size() <= kMaxAgreedFlips)
                whole.push_back(p);
            if (reach.bit > bestReach) {
                bestReach = reach.bit;
                furthest.clear();
            }
            if (reach.bit == bestReach && furthest.size() < kMostFurthest)
                furthest.push_back({p, reach.sizeOff});
        }
        // Of those, the ones whose output comes nearest the expected size
        // first (a flip not yet set right changes it a little), one for each
        // size first: neighbouring bits often set right alike.
        std::stable_sort(furthest.begin(), furthest.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        std::vector<std::uint64_t> ranked;
        for (const bool distinct : {true, false}) {
            std::uint64_t previous = UINT64_MAX;
            for (const auto& [bit, off] : furthest) {
                const bool first = off != previous;
                previous = off;
                if (first == distinct)
                    ranked.push_back(bit);
            }
        }
        // Before all, those after which the stream reads longest as the
        // encoder wrote it: wrong bits read a few symbols out of step first.
        if (ranked.size() > kAlternatives) {
            std::vector<std::pair<std::uint64_t, std::uint64_t>> inStep;  // bit, until
            for (const std::uint64_t bit : ranked) {
                const std::optional<Reading> r = readWith(bit, bit + 1);
                inStep.push_back({bit, r ? r->until : 0});
            }
            std::stable_sort(inStep.begin(), inStep.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            ranked.clear();
            for (const auto& [bit, until] : inStep)
                ranked.push_back(bit);
        }
        ranked.resize(std::min(ranked.size(), kAlternatives));
        // Flips that let the stream decode whole to the expected size (a
        // header's code that swaps which literals its codes stand for, bits
        // of one symbol) are often many, and the right one leaves another
        // flip that shifts nothing for the checksum to find: each of them
        // goes on, where they are few.
        if (whole.size() > ranked.size() && whole.size() <= kMaxAgreedFlips)
            ranked = whole;
        best.bits = ranked;
        return best;
    }

    // The stream decoded with bit p flipped: its walk in `flipped`, its
    // output in scratch_, counted in the bounds. False where they are spent.
    bool decodeWith(std::uint64_t p, Reference& flipped) {
        if (inflateLeft_ < expected_.size + 1 || work_ == 0)
            return false;
        inflateLeft_ -= expected_.size + 1;
        readFlipped(p, flipped, kMaxOutput);
        work_ -= std::min<std::uint64_t>(work_, flipped.units.size());
        return true;
    }

    // The stream with bit p flipped: its walk in `flipped`, its output in
    // scratch_ (true where it inflated whole within maxOutput).
    bool readFlipped(std::uint64_t p, Reference& flipped, std::uint64_t maxOutput) {
        flip(p);
        walkReference(span(), flipped);
        const bool inflated = inflateWhole(view(), maxOutput, scratch_);
        flip(p);
        return inflated;
    }

    // Candidates for one flip, those that leave the fewest copies out of
    // step first: a wrong bit reads some symbols out of step with the
    // encoder before the stream falls back into step, the right one none.
    // Their order kept otherwise, and for those past the bounds. Returns how
    // many leave as few as the first.
    std::size_t putInStepFirst(std::vector<std::uint64_t>& bits) {
        std::vector<std::pair<std::size_t, std::uint64_t>> ranked;  // copies out of step, bit
        for (const std::uint64_t bit : bits) {
            const std::optional<Reading> r = readWith(bit, 0);
            ranked.push_back({r ? r->outOfStep : SIZE_MAX, bit});
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::size_t fewest = 0;
        for (std::size_t i = 0; i < bits.size(); ++i) {
            bits[i] = ranked[i].second;
            fewest += ranked[i].first == ranked[0].first;
        }
        return fewest;
    }

public:
    // The stream fails to decode: the bits where it fails (in a header,
    // or a little before where the symbols fail) whose flipping lets it
    // decode whole to the expected size, checksum aside. None where there
    // are more than `most` or the search could not try every bit.
    std::vector<std::uint64_t> wholeFlipsNearFailure(std::size_t most) {
        if (bytes_.empty() || bytes_.size() > kMaxStream || expected_.size > kMaxOutput)
            return {};
        ref_ = Reference{};
        walkReference(span(), ref_);
        if (ref_.whole)
            return {};
        const auto [from, to] = bitsNearFailure();
        std::vector<std::uint64_t> found;
        for (std::uint64_t p = from; p < to; ++p) {
            if (work_ == 0)
                return {};
            const std::optional<Reach> reach = reachWithFlip(p);
            if (!reach || !reach->whole)
                continue;
            if (found.size() == most)
                return {};
            found.push_back(p);
        }
        return found;
    }

private:
    std::vector<std::uint8_t> bytes_;
    Checksum expected_;
    Reference ref_;
    std::vector<std::uint8_t> output_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> lost_;  // none: the output before a failure is all known
    std::vector<std::uint8_t> tail_;  // output made again after a move
    // The walks of the stream so far, and the one whose checksum weights
    // are kept.
    std::uint64_t read_ = 0;
    std::uint64_t weightsRead_ = UINT64_MAX;
    std::vector<Weights> weights_;
    AgreedOutput inStep_;
    std::size_t readings_ = 0;
    // The sets of bits that read on alike, one of each chosen on the way.
    std::vector<std::vector<std::uint64_t>> choices_;
    unsigned earlySearches_ = 0;
    std::uint64_t work_ = 0;
    std::uint64_t inflateLeft_ = 0;
    std::uint64_t trials_ = 0;
};

}  // namespace

bool inflateWhole(std::string_view stream, std::uint64_t maxOutput,
                  std::vector<std::uint8_t>& out) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return false;
    out.resize(std::size_t(std::min<std::uint64_t>(maxOutput + 1, std::uint64_t(1) << 30)));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    zs.avail_in = uInt(stream.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int rc = inflate(&zs, Z_FINISH);
    const std::uint64_t made = zs.total_out;
    inflateEnd(&zs);
    out.resize(std::size_t(made));
    return rc == Z_STREAM_END && made <= maxOutput;
}

bool inflatesTo(std::string_view stream, const Checksum& expected, std::vector<std::uint8_t>& out) {
    return inflateWhole(stream, expected.size, out) && out.size() == expected.size &&
           crcOf(out) == expected.crc;
}

std::vector<std::uint64_t> findFlippedBits(std::string_view stream, const Checksum& expected) {
    return FlipSearch(stream, expected).run();
}

FoundFlips searchFlippedBits(std::string_view stream, const Checksum& expected) {
    FlipSearch search(stream, expected);
    FoundFlips found;
    found.bits = search.run();
    if (found.bits.empty())
        found.inStep = search.inStep();
    return found;
}

std::optional<AgreedOutput> agreeOnFlipsAtFailure(std::string_view stream,
                                                  const Checksum& expected) {
    AgreedOutput agreed;
    agreed.bits = FlipSearch(stream, expected).wholeFlipsNearFailure(kMaxAgreedFlips);
    if (agreed.bits.empty())
        return std::nullopt;
    // Flips that swap which literals a header's codes stand for, or bits
    // of one symbol, read as cleanly as the right one: only the bytes all
    // of them agree on are known.
    std::string patched(stream);
    std::vector<std::uint8_t> out;
    for (const std::uint64_t bit : agreed.bits) {
        patched[bit / 8] ^= char(1u << (bit % 8));
        const bool whole = inflateWhole(patched, expected.size, out) && out.size() == expected.size;
        patched[bit / 8] ^= char(1u << (bit % 8));
        if (!whole)
            return std::nullopt;
        if (agreed.bytes.empty()) {
            agreed.bytes = out;
            agreed.unknown.assign(out.size(), 0);
            continue;
        }
        for (std::size_t i = 0; i < out.size(); ++i)
            agreed.unknown[i] |= std::uint8_t(out[i] != agreed.bytes[i]);
    }
    return agreed;
}

std::optional<DistrustedOutput> distrustCopiesAcrossMoves(std::string_view stream) {
    if (stream.size() > kMaxStream)
        return std::nullopt;
    const BitSpan in{reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(), 0};
    Reference ref;
    walkReference(in, ref);
    DistrustedOutput d;
    if (!ref.whole || !inflateWhole(stream, kMaxOutput, d.bytes) ||
        d.bytes.size() != ref.parent.size())
        return std::nullopt;
    d.unknown.assign(d.bytes.size(), 0);
    std::size_t cuts = 0;
    std::uint64_t cut = 0;
    for (std::size_t from = 0; cuts < kMostCuts; ++cuts) {
        const auto k = confirmedOutOfStep(ref, d.bytes, d.unknown, from);
        if (!k)
            break;
        const Unit& u = ref.units[*k];
        const std::uint64_t floor = cuts == 0 ? 0 : cut + 1;
        cut = std::max(floor, u.out > kMoveMargin ? u.out - kMoveMargin : 0);
        if (cuts == 0) {
            d.firstBit = u.bit;
            d.firstCut = cut;
        }
        markAcross(ref, cut, d.unknown);
        from = *k + 1;
    }
    if (cuts == 0)
        return std::nullopt;
    return d;
}

std::optional<HeaderMend> mendFirstHeader(std::string_view stream, std::uint32_t adler) {
    if (stream.size() > kMaxStream)
        return std::nullopt;
    std::string patched(stream);
    const BitSpan in{reinterpret_cast<const std::uint8_t*>(patched.data()), patched.size(), 0};
    BlockHeader header;
    BlockCodes codes;
    if (readBlockHeader(in, 0, header, codes) == Step::Ok)
        return std::nullopt;  // the header reads: the damage is elsewhere
    std::optional<HeaderMend> found;
    std::vector<std::uint8_t> out;
    const std::uint64_t bits = std::min<std::uint64_t>(kLongestHeader, patched.size() * 8);
    for (std::uint64_t p = 0; p < bits; ++p) {
        patched[p / 8] ^= char(1u << (p % 8));
        const bool right =
            readBlockHeader(in, 0, header, codes) == Step::Ok &&
            inflateWhole(patched, kMaxOutput, out) &&
            std::uint32_t(adler32(adler32(0, nullptr, 0), out.data(), uInt(out.size()))) == adler;
        patched[p / 8] ^= char(1u << (p % 8));
        if (!right)
            continue;
        if (found)
            return std::nullopt;  // two bits would do: neither is told
        found = HeaderMend{out, p};
    }
    return found;
}

std::vector<std::uint64_t> chooseFlippedBits(std::string_view stream,
                                             const std::vector<std::vector<std::uint64_t>>& choices,
                                             const Checksum& expected) {
    std::uint64_t count = 1;
    for (const auto& bits : choices) {
        for (const std::uint64_t bit : bits) {
            if (bit / 8 >= stream.size())
                return {};
        }
        count *= std::max<std::size_t>(bits.size(), 1);
        if (count > kMaxChoices || stream.size() > kMaxStream || expected.size > kMaxOutput)
            return {};
    }
    const auto choice = [&](std::uint64_t n) {
        std::vector<std::uint64_t> bits;
        for (const auto& set : choices) {
            if (set.empty())
                continue;
            bits.push_back(set[n % set.size()]);
            n /= set.size();
        }
        return bits;
    };
    std::string patched(stream);
    const auto flip = [&](const std::vector<std::uint64_t>& bits) {
        for (const std::uint64_t bit : bits)
            patched[bit / 8] ^= char(1u << (bit % 8));
    };
    std::vector<std::uint8_t> out;
    for (std::uint64_t n = 0; n < count; ++n) {
        const std::vector<std::uint64_t> bits = choice(n);
        flip(bits);
        if (inflatesTo(patched, expected, out))
            return bits;
        flip(bits);
    }
    // Other flips decoding did not notice (one that shifts nothing) or
    // could not set right: on the likeliest choices (the bits nearest where
    // each flip showed), a search for the rest, all of them together as
    // costly as one.
    const auto searched = unsigned(std::min(count, kSearchedChoices));
    for (std::uint64_t n = 0; n < searched; ++n) {
        std::vector<std::uint64_t> bits = choice(n);
        flip(bits);
        const std::vector<std::uint64_t> more = FlipSearch(patched, expected, searched).run();
        flip(bits);
        if (!more.empty()) {
            bits.insert(bits.end(), more.begin(), more.end());
            return bits;
        }
    }
    return {};
}

}  // namespace glimwick::recovery::flate
