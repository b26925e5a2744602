#include "recovery/FlipMend.h"

#include <algorithm>

#include "recovery/BlockHeader.h"

namespace glimwick::recovery::flate {
namespace {

// How far before the trouble a flip is looked for: copies land out of step
// within some hundreds of symbols of one.
constexpr std::uint64_t kReachBits = 8192;
// Input kept past the trouble, for the decoding on past it, and the total
// work of one search (symbols read and bytes made: in repetitive data,
// copies make most).
constexpr std::uint64_t kTailBytes = 16 * 1024;
constexpr std::uint64_t kWork = std::uint64_t(20) << 20;
// How far past the trouble the bits that decode cleanly are told apart.
constexpr std::size_t kFarSymbols = 8192;
// More bits that could be the damage than this: it is not one flip.
constexpr std::size_t kMaxCandidates = 16;

// One way to mend: decoded from `from` with its bit set right.
struct Mended {
    std::uint64_t flip = 0;
    SymbolStart from;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> lost;
    std::vector<SymbolStart> after;  // symbols at or past the trouble, absolute output
};

// Decodes from a start with one bit flipped, producing output to check
// copies by, until it has shown the bit to be the damage or not.
class FlipTrial {
public:
    // inputEnds: nothing follows the bytes copied into `patched`.
    // cleanSymbols: how many symbols past the trouble make a clean run.
    FlipTrial(const FlipQuestion& q, const BitSpan& patched, bool inputEnds,
              std::size_t cleanSymbols)
        : q_(q), in_(patched), inputEnds_(inputEnds), cleanSymbols_(cleanSymbols) {}

    // Whether decoding from `from` runs cleanly for cleanSymbols past the
    // trouble (or to the data's clean end after it). Adds the symbols read
    // and the bytes made to `work`.
    bool runsCleanly(const SymbolStart& from, std::uint64_t& work) {
        base_ = from.out;
        out_.clear();
        lost_.clear();
        after_.clear();
        std::uint64_t bit = from.bit;
        bool pendingCheck = false;
        std::int64_t checkAt = 0;
        std::int64_t checkSource = 0;
        for (;;) {
            if (bit >= q_.trouble) {
                if (after_.size() >= cleanSymbols_)
                    return true;
                after_.push_back({bit, base_ + out_.size()});
            }
            Symbol s;
            const Step step = decodeSymbol(in_, bit, *q_.codes, s);
            if (step == Step::NeedMore)
                return inputEnds_ && after_.size() >= 64;
            if (step != Step::Ok)
                return false;
            work += 1 + s.produces();
            if (s.kind == Symbol::Kind::End)
                return bit >= q_.trouble && endsCleanly(bit + s.bits);
            const std::int64_t start = std::int64_t(out_.size());
            if (s.kind == Symbol::Kind::Literal) {
                out_.push_back(s.literal);
                lost_.push_back(0);
            } else if (!copy(s.distance, s.length)) {
                return false;
            }
            if (pendingCheck && !maximal(checkAt, checkSource))
                return false;
            pendingCheck = s.kind == Symbol::Kind::Copy && s.length < kMaxMatch;
            checkAt = start + s.length;
            checkSource = checkAt - s.distance;
            bit += s.bits;
        }
    }

    // Symbols read past the trouble by the last runsCleanly.
    std::size_t symbolsPast() const { return after_.size(); }

    void keep(std::uint64_t flip, const SymbolStart& from, Mended& m) const {
        m.flip = flip;
        m.from = from;
        m.out = out_;
        m.lost = lost_;
        m.after = after_;
    }

private:
    bool endsCleanly(std::uint64_t bit) const {
        if (q_.finalBlock)
            return true;
        BlockHeader header;
        BlockCodes codes;
        const Step step = readBlockHeader(in_, bit, header, codes);
        return step == Step::Ok || (step == Step::NeedMore && inputEnds_);
    }

    // Output position p (relative to the start) read back: from the output
    // made, or from the text before the start.
    bool known(std::int64_t p) const {
        if (p >= 0)
            return std::size_t(p) < out_.size() && !lost_.data()[p];
        return q_.text.known(std::uint64_t(std::int64_t(base_) + p));
    }
    std::uint8_t at(std::int64_t p) const {
        return p >= 0 ? out_.data()[p] : q_.text.at(std::uint64_t(std::int64_t(base_) + p));
    }

    bool copy(unsigned distance, unsigned length) {
        const std::size_t made = out_.size();
        const std::int64_t source = std::int64_t(made) - distance;
        if (std::int64_t(base_) + source < 0)
            return false;
        out_.resize(made + length);
        lost_.resize(made + length);
        std::uint8_t* out = out_.data() + made;
        std::uint8_t* lost = lost_.data() + made;
        unsigned i = 0;
        // From the text before the start, then from the output made, one
        // byte at a time: a copy may overlap what it makes.
        for (; i < length && source + i < 0; ++i) {
            const bool k = known(source + i);
            out[i] = k ? at(source + i) : 0;
            lost[i] = !k;
        }
        if (i < length) {
            const std::uint8_t* from = out_.data() + std::size_t(source + i);
            const std::uint8_t* fromLost = lost_.data() + std::size_t(source + i);
            for (unsigned k = 0; i < length; ++i, ++k) {
                out[i] = from[k];
                lost[i] = fromLost[k];
            }
        }
        return true;
    }

    // A copy must not stop where its source goes on with the byte after it.
    bool maximal(std::int64_t after, std::int64_t source) const {
        return !known(after) || !known(source) || at(after) != at(source);
    }

    const FlipQuestion& q_;
    BitSpan in_;
    bool inputEnds_;
    std::size_t cleanSymbols_;
    std::uint64_t base_ = 0;
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> lost_;
    std::vector<SymbolStart> after_;
};

// The first symbol past the trouble where every mend is in step.
std::optional<SymbolStart> commonStart(const std::vector<Mended>& mends) {
    for (const SymbolStart& s : mends.front().after) {
        const bool everywhere = std::all_of(mends.begin() + 1, mends.end(), [&](const Mended& m) {
            const auto it = std::lower_bound(
                m.after.begin(), m.after.end(), s.bit,
                [](const SymbolStart& a, std::uint64_t bit) { return a.bit < bit; });
            return it != m.after.end() && it->bit == s.bit && it->out == s.out;
        });
        if (everywhere)
            return s;
    }
    return std::nullopt;
}

// The mends' output from `from` to `to`: where they disagree, lost.
void merge(const FlipQuestion& q, const std::vector<Mended>& mends, FlipMend& result) {
    const std::uint64_t from = result.from.out;
    const std::size_t size = std::size_t(result.resume.out - from);
    result.bytes.assign(size, 0);
    result.lost.assign(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t pos = from + i;
        bool first = true;
        for (const Mended& m : mends) {
            bool known;
            std::uint8_t byte = 0;
            if (pos < m.from.out) {
                known = q.text.known(pos);
                byte = known ? q.text.at(pos) : 0;
            } else {
                const std::size_t k = std::size_t(pos - m.from.out);
                known = !m.lost[k];
                byte = m.out[k];
            }
            if (!known || (!first && byte != result.bytes[i])) {
                result.lost[i] = 1;
                break;
            }
            result.bytes[i] = byte;
            first = false;
        }
    }
}

// Every bit before the trouble whose setting right decodes cleanly past it,
// latest first; false where there are too many, the search ran out of
// work, or the data decodes cleanly as it is. With `reach`, how many
// symbols past the trouble each decodes cleanly, up to kFarSymbols.
bool trialFlips(const FlipQuestion& q, std::vector<Mended>& mends,
                std::vector<std::size_t>* reach = nullptr) {
    if (q.starts.empty() || q.codes == nullptr)
        return false;
    const std::uint64_t low =
        std::max(q.starts.front().bit, q.trouble > kReachBits ? q.trouble - kReachBits : 0);
    const std::uint64_t first = q.starts.front().bit / 8;
    const std::uint64_t last = std::min(q.in.base + q.in.size, q.trouble / 8 + kTailBytes);
    if (low >= q.trouble || first < q.in.base || last <= first)
        return false;
    std::vector<std::uint8_t> bytes(q.in.data + (first - q.in.base),
                                    q.in.data + (last - q.in.base));
    const BitSpan patched{bytes.data(), bytes.size(), first};
    const bool inputEnds = q.inputEnds && last == q.in.base + q.in.size;
    FlipTrial trial(q, patched, inputEnds, q.cleanSymbols);
    FlipTrial far(q, patched, inputEnds, kFarSymbols);
    std::uint64_t work = 0;
    // Data that decodes cleanly as it is needs no mend: the trouble was the
    // encoder's own.
    const auto earliest =
        std::upper_bound(q.starts.begin(), q.starts.end(), low,
                         [](std::uint64_t bit, const SymbolStart& s) { return bit < s.bit; });
    if (earliest != q.starts.begin() && trial.runsCleanly(*std::prev(earliest), work))
        return false;
    // From the trouble back: the damage is most likely near it. (The
    // trouble may lie past the input's end: the symbol decoding failed at
    // reaches it.)
    auto start = q.starts.end();
    for (std::uint64_t flip = std::min(q.trouble, last * 8); flip-- > low;) {
        while (start != q.starts.begin() && std::prev(start)->bit > flip)
            --start;
        if (start == q.starts.begin())
            break;
        const SymbolStart& from = *std::prev(start);
        std::uint8_t& byte = bytes[flip / 8 - first];
        byte ^= std::uint8_t(1u << (flip % 8));
        const bool clean = trial.runsCleanly(from, work);
        byte ^= std::uint8_t(1u << (flip % 8));
        if (clean) {
            if (mends.size() == kMaxCandidates)
                return false;
            trial.keep(flip, from, mends.emplace_back());
            if (reach) {
                byte ^= std::uint8_t(1u << (flip % 8));
                far.runsCleanly(from, work);
                byte ^= std::uint8_t(1u << (flip % 8));
                reach->push_back(far.symbolsPast());
            }
        }
        if (work > kWork)
            return false;
    }
    return true;
}

}  // namespace

std::optional<FlipMend> findFlip(const FlipQuestion& q) {
    std::vector<Mended> mends;
    if (!trialFlips(q, mends) || mends.empty())
        return std::nullopt;
    const auto common = commonStart(mends);
    if (!common)
        return std::nullopt;
    FlipMend result;
    result.from = mends.back().from;  // found last: the earliest start
    result.resume = *common;
    for (const Mended& m : mends)
        result.flips.push_back(m.flip);
    merge(q, mends, result);
    return result;
}

std::vector<std::uint64_t> flipsThatDecodeCleanly(const FlipQuestion& q) {
    std::vector<Mended> mends;
    std::vector<std::size_t> reach;
    std::vector<std::uint64_t> flips;
    if (!trialFlips(q, mends, &reach) || mends.empty())
        return flips;
    // Other damage further on stops every one; the right bit decodes on
    // cleanly the furthest.
    const std::size_t furthest = *std::max_element(reach.begin(), reach.end());
    for (std::size_t i = 0; i < mends.size(); ++i) {
        if (reach[i] == furthest)
            flips.push_back(mends[i].flip);
    }
    return flips;
}

}  // namespace glimwick::recovery::flate
