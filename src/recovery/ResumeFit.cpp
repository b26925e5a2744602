/*
 * Finds where output resumes after damage, and where the damage starts, using symbols read past it
 * whose output positions are relative to the unknown resume point. junctionsOf turns them into
 * places where a copy meets its neighbour; fitResume tries these at the candidate positions and
 * scores how well the joined bytes agree with the text already known. fitWalk runs both on growing
 * prefixes of the symbols until one position stands out. The PairSet has to be filled from the
 * known text first. likenessOf works on literals alone and needs no position.
 */
#include "recovery/ResumeFit.h"

#include <algorithm>

namespace glimwick::recovery::flate {
namespace {

// A pair found in the text counts for a little; a pair the text never has
// counts against, once for each such pair (text brings new pairs too, mostly
// where it is new and the encoder wrote literals, and then repeats them); a
// copy that could have gone on counts heavily against.
constexpr int kPairFound = 1;
constexpr int kPairMissing = -3;
constexpr int kCopyNotMaximal = -4;
constexpr int kMinScore = 20;
constexpr int kMinLead = 8;
constexpr std::size_t kMissingRemembered = 8;
constexpr std::uint64_t kFitWork = 4 << 20;  // junctions times resume positions tried

// What the text says to one junction at one resume position.
struct Check {
    // Stays false when a byte the junction needs is not known; such a junction counts neither for
    // nor against.
    bool checked = false;
    bool pairFound = false;
    bool maximal = true;
    unsigned pair = 0;
};

// With the resume position set to x, copyAt is where the copy's source lies in the text. The pair
// is the byte on each side of the joint, taken from the symbol for a literal and from the text for
// a copy.
Check judge(const Junction& j, std::uint64_t copyAt, std::uint64_t x, const History& text,
            const PairSet& pairs, bool maximal) {
    Check c;
    const std::uint64_t last = copyAt + j.length - 1;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    switch (j.kind) {
        case Junction::Kind::LiteralBefore:
            // (A copy may well start where an earlier one could have: an encoder
            // gives up searching for matches; but it always extends one fully.)
            if (!text.known(copyAt))
                return c;
            a = j.literal;
            b = text.at(copyAt);
            break;
        case Junction::Kind::LiteralAfter:
            if (!text.known(last))
                return c;
            a = text.at(last);
            b = j.literal;
            break;
        case Junction::Kind::CopyAfter: {
            const std::int64_t nextAt = std::int64_t(x) + j.nextSource;
            if (nextAt < 0 || !text.known(last) || !text.known(std::uint64_t(nextAt)))
                return c;
            a = text.at(last);
            b = text.at(std::uint64_t(nextAt));
            break;
        }
    }
    c.checked = true;
    c.pair = unsigned(a) << 8 | b;
    c.pairFound = pairs.has(a, b);
    // If the source's next byte equals the byte that followed the copy, a longer match was there
    // to take. A copy of kMaxMatch is exempt because it could not grow, and an unknown next byte
    // proves nothing.
    if (maximal && j.kind != Junction::Kind::LiteralBefore && j.length < kMaxMatch &&
        text.known(last + 1) && text.at(last + 1) == b)
        c.maximal = false;
    return c;
}

}  // namespace

void PairSet::clear() {
    bits_.fill(0);
    distinct_ = 0;
}

// Adds the pairs whose second byte lies in [from, to), so adjoining ranges also cover the pair
// across their border. The first byte of the text has no predecessor, hence base + 1.
void PairSet::add(const History& text, std::uint64_t from, std::uint64_t to) {
    from = std::max(from, text.base + 1);
    to = std::min(to, text.end);
    for (std::uint64_t p = from; p < to; ++p) {
        if (text.lost[p - text.base] || text.lost[p - 1 - text.base])
            continue;
        // The pair is a 16-bit index: 't' 'h' is 0x7468, which is bit 40 of word 465.
        const unsigned x = unsigned(text.at(p - 1)) << 8 | text.at(p);
        const std::uint64_t bit = std::uint64_t(1) << (x & 63);
        // Has to look at the bit before the next line sets it, or no pair would count as new.
        distinct_ += (bits_[x >> 6] & bit) == 0;
        bits_[x >> 6] |= bit;
    }
}

// A copy can give two junctions, one on each side. Sources are signed: a copy at relative output 5
// with distance 30 has source -25, which becomes 975 once the resume position is taken as 1000.
std::vector<Junction> junctionsOf(const std::vector<WalkedSymbol>& symbols) {
    std::vector<Junction> junctions;
    const auto sourceOf = [&](std::size_t i) {
        return std::int64_t(symbols[i].out) - symbols[i].symbol.distance;
    };
    const auto isCopy = [&](std::size_t i) {
        return i < symbols.size() && symbols[i].symbol.kind == Symbol::Kind::Copy;
    };
    const auto isLiteral = [&](std::size_t i) {
        return i < symbols.size() && symbols[i].symbol.kind == Symbol::Kind::Literal;
    };
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (!isCopy(i))
            continue;
        const Symbol& s = symbols[i].symbol;
        Junction j;
        j.length = s.length;
        j.source = sourceOf(i);
        if (i > 0 && isLiteral(i - 1)) {
            j.kind = Junction::Kind::LiteralBefore;
            j.literal = symbols[i - 1].symbol.literal;
            // A positive reach would need text beyond the resume position, which fitResume could
            // not use at any x. It is tested anew after the kind is changed below.
            if (j.reach() <= 0)
                junctions.push_back(j);
        }
        if (isLiteral(i + 1)) {
            j.kind = Junction::Kind::LiteralAfter;
            j.literal = symbols[i + 1].symbol.literal;
        } else if (isCopy(i + 1)) {
            j.kind = Junction::Kind::CopyAfter;
            j.nextSource = sourceOf(i + 1);
        } else {
            continue;
        }
        if (j.reach() <= 0)
            junctions.push_back(j);
    }
    // fitResume relies on this order: it stops at the first junction out of range and takes the
    // smallest reach from the front.
    std::stable_sort(junctions.begin(), junctions.end(),
                     [](const Junction& a, const Junction& b) { return a.reach() < b.reach(); });
    return junctions;
}

Fit fitResume(const std::vector<Junction>& junctions, const History& text, const PairSet& pairs,
              const FitRange& range, bool maximal) {
    Fit best;
    int runnerUp = 0;
    // On a tie the earlier position stays best and the later one becomes runner-up, so two equal
    // scores can never count as a fit.
    auto offer = [&](int score, std::uint64_t x, std::uint64_t damage, unsigned checked) {
        if (score > best.score) {
            if (best.score > runnerUp) {
                runnerUp = best.score;
                best.runnerUpAt = best.resumeAt;
                best.runnerUpDamage = best.damageStart;
            }
            best.score = score;
            best.resumeAt = x;
            best.damageStart = damage;
            best.checked = checked;
        } else if (score > runnerUp) {
            runnerUp = score;
            best.runnerUpAt = x;
            best.runnerUpDamage = damage;
        }
    };
    if (junctions.empty())
        return best;
    // Past this, every junction would read text after the damage's start.
    const std::uint64_t lastUseful =
        std::min<std::uint64_t>(range.resumeMax, range.damageMax - junctions.front().reach());
    for (std::uint64_t x = range.resumeMin; x <= lastUseful; ++x) {
        // The damage cannot start after the point where output resumes.
        const std::uint64_t hi = std::min(range.damageMax, x);
        if (hi < range.damageMin)
            continue;
        // The damage starts in [damageMin, hi]; junction k can be checked
        // only where it starts at or after x + reach.
        int sum = 0;
        unsigned checked = 0;
        int bestSum = 0;
        std::uint64_t bestDamage = range.damageMin;
        unsigned bestChecked = 0;
        std::array<unsigned, kMissingRemembered> missing{};
        std::size_t missingCount = 0;
        for (const Junction& j : junctions) {
            const std::int64_t need = std::int64_t(x) + j.reach();
            if (need > std::int64_t(hi))
                break;
            const std::int64_t copyAt = std::int64_t(x) + j.source;
            // Dropped before the conversion to unsigned, which would turn a negative position into
            // a huge one.
            if (copyAt < 1)
                continue;
            const Check c = judge(j, std::uint64_t(copyAt), x, text, pairs, maximal);
            if (!c.checked)
                continue;
            int v = c.maximal ? 0 : kCopyNotMaximal;
            if (c.pairFound) {
                v += kPairFound;
            } else {
                const auto seen = missing.begin() + std::ptrdiff_t(missingCount);
                // A missing pair costs 3 the first time and nothing when it recurs. Once eight are
                // remembered, a further one costs 6, and again at each recurrence, since it is not
                // stored.
                if (std::find(missing.begin(), seen, c.pair) == seen) {
                    v += kPairMissing;
                    if (missingCount < kMissingRemembered)
                        missing[missingCount++] = c.pair;
                    else
                        v += kPairMissing;  // many new pairs: unlike the text
                }
            }
            sum += v;
            ++checked;
            // The sum runs in order of need, so its peak marks how far the text can be believed.
            // Ties move on: found, found, missing, then three found gives 1, 2, -1, 0, 1, 2, and
            // the damage start is taken from the sixth.
            if (sum >= bestSum) {
                bestSum = sum;
                bestDamage = std::max<std::uint64_t>(std::uint64_t(std::max<std::int64_t>(need, 0)),
                                                     range.damageMin);
                bestChecked = checked;
            }
        }
        offer(bestSum, x, bestDamage, bestChecked);
    }
    best.runnerUp = runnerUp;
    // The lead needed is 8 up to a score of 35 and a quarter of the score beyond: 20 fits with a
    // runner-up of at most 12, 80 with at most 60.
    best.fits =
        best.score >= kMinScore && best.score >= runnerUp + std::max(kMinLead, best.score / 4);
    // Both positions score well enough alone, but neither leads clearly; the runner-up's fields
    // then hold the other candidate.
    best.close = !best.fits && best.score >= kMinScore && runnerUp >= kMinScore;
    return best;
}

// Tries the first 512 symbols, then 2048, 8192 and so on, so that a clear case stops early. When
// all symbols have been used the last result is returned, fit or not. The range is inclusive and
// resumeMax must not be below resumeMin.
Fit fitWalk(const std::vector<WalkedSymbol>& symbols, const History& text, const PairSet& pairs,
            const FitRange& range, bool maximal) {
    Fit fit;
    const std::uint64_t width = range.resumeMax - range.resumeMin + 1;
    for (std::size_t n = 512;; n *= 4) {
        const std::size_t use = std::min(n, symbols.size());
        const std::vector<WalkedSymbol> first(symbols.begin(),
                                              symbols.begin() + std::ptrdiff_t(use));
        std::vector<Junction> junctions = junctionsOf(first);
        // Bounded work: in very repetitive data, a sample of them says enough.
        const std::uint64_t stride = junctions.size() * width / kFitWork + 1;
        // For example, 2000 junctions over 8192 positions give a stride of 4, leaving 500. Taking
        // them at even steps keeps the ascending reach that fitResume needs.
        if (stride > 1) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < junctions.size(); i += stride)
                junctions[kept++] = junctions[i];
            junctions.resize(kept);
        }
        fit = fitResume(junctions, text, pairs, range, maximal);
        if (fit.fits || use == symbols.size())
            return fit;
    }
}

// Counts neighbouring literals and how many of those pairs the text has. A copy between two
// literals breaks the run: a, b, copy, c, d, e gives three pairs. Fewer than two symbols leave
// both counts as they start.
Likeness likenessOf(const std::vector<WalkedSymbol>& symbols, const PairSet& pairs) {
    Likeness l;
    for (std::size_t i = 1; i < symbols.size(); ++i) {
        if (symbols[i].symbol.kind != Symbol::Kind::Literal ||
            symbols[i - 1].symbol.kind != Symbol::Kind::Literal)
            continue;
        ++l.pairs;
        l.found += pairs.has(symbols[i - 1].symbol.literal, symbols[i].symbol.literal);
    }
    return l;
}

}  // namespace glimwick::recovery::flate
