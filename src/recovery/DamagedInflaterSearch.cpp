// After damage: where decoding goes on, how many bytes the damaged stretch
// made, and zlib started again there.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "recovery/BlockStartSearch.h"
#include "recovery/DamagedInflaterState.h"
#include "recovery/FlipMend.h"

namespace glimwick::recovery {

namespace {

// The walk from its symbol `skip` on (one of its symbols, at least), its
// output counted from there; `bit` is set to where it starts.
StreamWalk walkFrom(const StreamWalk& walk, std::size_t skip, std::uint64_t& bit) {
    const WalkedSymbol& first = walk.symbols[skip];
    bit = first.bit;
    StreamWalk later;
    later.stop = walk.stop;
    later.endBit = walk.endBit;
    later.produced = walk.produced - first.out;
    later.walked = walk.walked - skip;
    later.symbols.assign(walk.symbols.begin() + std::ptrdiff_t(skip), walk.symbols.end());
    for (WalkedSymbol& w : later.symbols)
        w.out -= first.out;
    return later;
}

}  // namespace

void DamagedInflater::State::beginSearch(Damage d) {
    pending = d;
    pending.pairsReady = false;
    pending.insideTried = pending.inside == nullptr;
    pending.scanFrom = d.afterBit;
    mode = Mode::Searching;
}

void DamagedInflater::State::wiped(const FillRun fill) {
    Damage d;
    d.kind = Damage::Kind::Fill;
    if (!entered && walkBit > fill.start * 8)
        enteredStored(fill);
    const bool walkedIn = entered.has_value();
    if (!walkedIn)
        enteredSymbols = blockSymbols;
    d.firstBit = walkedIn ? std::min(enteredBit, fill.start * 8) : walkBit;
    d.afterBit = fill.end * 8;
    d.damageMin = d.damageMax = walkedIn ? std::min(enteredOut, walkOut) : walkOut;
    d.lastGood = d.damageMin;
    const std::uint64_t blockOut = walkOut - origin;
    const std::uint64_t blockBits = walkBit > 8 * std::uint64_t(firstBit) ? walkBit : 1;
    d.lostEstimate = std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(4 * kWindow, (fill.end - fill.start) * 8 * blockOut /
                                                    std::max<std::uint64_t>(blockBits, 1)));
    // Zeros may read as the block's end: the codes are those of the block
    // the run began in.
    if (walkedIn)
        d.inside = blockWithId(enteredBlock);
    else if (walkAt == WalkAt::Huffman)
        d.inside = &blocks[current];
    entered.reset();
    if (!trusted() && fill.end - fill.start < kTrustedFill) {
        giveUp(d);
        return;
    }
    beginSearch(d);
}

void DamagedInflater::State::enteredStored(const FillRun fill) {
    // Stored bytes come out one for one.
    const Block& block = blocks[current];
    if (block.header.type != BlockHeader::Type::Stored || fill.start * 8 < block.header.end ||
        walkOut < walkBit / 8 - fill.start)
        return;
    entered = fill;
    enteredOut = walkOut - (walkBit / 8 - fill.start);
    enteredBit = fill.start * 8;
    enteredBlock = block.id;
    enteredSymbols = 0;
}

void DamagedInflater::State::broken(std::uint64_t bit, bool inHeader) {
    // Decoding fails where a wiped stretch was walked into, or right after
    // it, or just before (zlib, ahead of the walk, may have failed on it
    // first; bits just before it may read as garbage that fails first).
    const std::uint64_t reach = std::max(bit, zDone ? zNext * 8 : bit) + 256;
    if (!inputDone && fillValue >= 0 && fillOpen * 8 <= reach)
        return;  // one still going on at the input's end: wait to see it all
    if (entered) {
        wiped(*entered);
        return;
    }
    for (const FillRun& fill : fills) {
        if (fill.start * 8 <= reach && fill.end * 8 + 64 >= bit) {
            wiped(fill);
            return;
        }
    }
    Damage d;
    d.kind = Damage::Kind::Broken;
    d.afterBit = bit;
    d.damageMax = walkOut;
    // The symbols just before a failure are likely garbage already.
    std::uint64_t lastGood = walkOut;
    std::uint64_t firstBadBit = bit;
    if (walked > 0) {
        const std::uint64_t back = std::min<std::uint64_t>(walked, kSymbolsBeforeFailure);
        if (const Walked* w = ringAt(walked - back)) {
            lastGood = std::max(w->out, delivered);
            firstBadBit = w->bit;
        }
    }
    d.firstBit = firstBadBit;
    d.damageMin =
        std::max({delivered, walkOut > kLookBack ? walkOut - kLookBack : 0, window.base + 1});
    d.damageMin = std::min(d.damageMin, walkOut);
    d.lastGood = std::max(std::min(lastGood, walkOut), d.damageMin);
    d.lostEstimate = walkOut - lastGood + 1;
    // Data after a failed header may still be the last block's, if its
    // end was a misread symbol.
    if (!inHeader || blocks[current].header.type != BlockHeader::Type::Stored)
        d.inside = &blocks[current];
    if (!trusted()) {
        giveUp(d);
        return;
    }
    beginSearch(d);
}

void DamagedInflater::State::silent() {
    // The first copy out of step among the recent ones marks where
    // resumed decoding is surely in step again.
    const std::uint64_t last = walked - 1;
    std::uint64_t first = last;
    for (unsigned i = 0; i < kSilentChecks && i <= last; ++i) {
        const Walked* w = ringAt(last - i);
        if (!w)
            break;
        if (w->symbol.kind == Symbol::Kind::Copy) {
            const std::uint64_t after = w->out + w->symbol.length;
            const std::uint64_t from = after - w->symbol.distance;
            if (w->symbol.length < kMaxMatch && window.known(after) && window.known(from) &&
                window.at(after) == window.at(from))
                first = last - i;
        }
    }
    const Walked* w = ringAt(first);
    const Block* block = w ? blockWithId(w->block) : nullptr;
    if (!w || !block || block->header.type == BlockHeader::Type::Stored) {
        recentChecks = 0;
        return;
    }
    Damage d;
    d.kind = Damage::Kind::Silent;
    d.stepBit = w->bit;
    d.stepOut = w->out;
    d.stepIndex = first;
    d.firstBit = w->bit;
    d.afterBit = w->bit;
    d.damageMax = w->out;
    d.damageMin = std::max(
        {delivered, w->out > kSilentLookBack ? w->out - kSilentLookBack : 0, window.base + 1});
    d.damageMin = std::min(d.damageMin, w->out);
    d.lastGood = d.damageMax;
    d.inside = block;
    beginSearch(d);
    pending.insideTried = true;
}

void DamagedInflater::State::giveUp(const Damage& d) {
    // The good output ends where the damage shows, or where the output does
    // if an attempt to go on took some of it back.
    const std::uint64_t good = std::min(std::max(delivered, d.lastGood), window.end());
    InflateDamage record;
    record.damagedAt = d.firstBit / 8;
    record.outputAt = good - origin;
    damage.push_back(record);
    usedEnd = d.firstBit / 8;
    mode = Mode::Ended;
    window.truncate(good);  // what followed was garbage
    deliver(good);
}

void DamagedInflater::State::preparePairs() {
    if (pending.pairsReady)
        return;
    pairs.clear();
    // Silent damage may lie anywhere before the copy that showed it: the
    // text up to that copy, mostly good, tells the pairs.
    const std::uint64_t to =
        pending.kind == Damage::Kind::Silent ? pending.damageMax : pending.damageMin;
    pairs.add(window.history(), to > kWindow ? to - kWindow : 0, to);
    pending.pairsReady = true;
}

bool DamagedInflater::State::haveLookAhead(std::uint64_t bit) const {
    return inputDone || input.end() >= bit / 8 + kLookAhead;
}

FitRange DamagedInflater::State::fitRange(std::uint64_t after) const {
    FitRange r;
    r.damageMin = pending.damageMin;
    r.damageMax = pending.damageMax;
    r.resumeMin =
        std::max<std::int64_t>(std::int64_t(after) - kShiftRange, std::int64_t(pending.damageMax));
    r.resumeMax = after + kWindow + kShiftRange;
    return r;
}

void DamagedInflater::State::search() {
    while (mode == Mode::Searching) {
        const std::uint64_t before = pending.scanFrom;
        if (!pending.flipTried && pending.kind != Damage::Kind::Fill) {
            if (!haveLookAhead(pending.afterBit + 2 * kMaxSymbolBits))
                return;
            pending.flipTried = true;
            if (mendFlip())
                return;
        }
        if (pending.kind == Damage::Kind::Silent) {
            if (!haveLookAhead(pending.stepBit))
                return;
            settleSilent();
            return;
        }
        if (!pending.insideTried) {
            if (!haveLookAhead(pending.afterBit))
                return;
            pending.insideTried = true;
            if (tryInside())
                return;
        }
        if (!scanNext())
            return;
        if (pending.scanFrom == before && mode == Mode::Searching)
            return;
    }
}

void DamagedInflater::State::settleSilent() {
    const auto falseAlarm = [this] {
        recentChecks = 0;
        mode = Mode::Decoding;
    };
    preparePairs();
    const BitSpan in = input.span();
    const Block& block = *pending.inside;
    // The copy that gave the damage away may still be garbage: walks
    // from it fall into step with the data a few symbols on.
    Fit best;
    std::uint64_t bestBit = 0;
    std::uint64_t bestNear = 0;
    bool inStep = false;
    for (const SymbolChain& chain : symbolChains(in, pending.stepBit, block.decoding())) {
        const Walked* before = ringAtOrBefore(chain.bit, block.id);
        if (!before)
            continue;
        // Where the walk made output for this bit, exactly if it was in step.
        const std::uint64_t near =
            before->out + (before->bit == chain.bit ? 0 : before->symbol.produces());
        StreamWalk walk;
        walkStream(in, chain.bit, &block.header, &block.decoding(), kVerifySymbols, kVerifySymbols,
                   walk);
        if (auto cut = beforeFill(walk, chain.bit))
            walk = std::move(*cut);
        FitRange range;
        range.damageMin = pending.damageMin;
        range.damageMax = std::min(pending.damageMax, near);
        range.resumeMin =
            std::max<std::int64_t>(std::int64_t(near) - kShiftRange, std::int64_t(range.damageMin));
        range.resumeMax = near + kShiftRange;
        const Fit fit = fitWalk(walk.symbols, window.history(), pairs, range, true);
        if (fit.fits && fit.score > best.score) {
            best = fit;
            bestBit = chain.bit;
            bestNear = near;
            inStep = before->bit == chain.bit;
        }
    }
    // Undamaged data never needs this: going on with a shift must be
    // clearly better than anything else.
    if (!best.fits || best.resumeAt < best.damageStart || best.score < kSilentScore ||
        best.score < 2 * best.runnerUp)
        return falseAlarm();
    if (inStep && best.resumeAt == bestNear)
        return falseAlarm();  // the copies land where they are: nothing shifted
    {
        // What zlib makes of it must keep the encoder's ways too.
        StreamWalk walk;
        walkStream(in, bestBit, &block.header, &block.decoding(), kVerifySymbols, kVerifySymbols,
                   walk);
        if (auto cut = beforeFill(walk, bestBit))
            walk = std::move(*cut);
        const Trial trial = tryDecoding(&block, bestBit, best.damageStart,
                                        best.resumeAt - best.damageStart, true, walk);
        if (trial.checks >= 24 && trial.violations * 20 > trial.checks)
            return falseAlarm();
    }
    std::uint64_t damageStart = best.damageStart;
    if (repairFlip(block, bestBit, best.resumeAt, damageStart))
        return;
    pending.firstBit = firstBitAtOrAfter(damageStart);
    resume(&block, bestBit, damageStart, best.resumeAt - damageStart, true);
}

const Walked* DamagedInflater::State::ringAtOrBefore(std::uint64_t bit, std::uint32_t block) const {
    const std::uint64_t oldest = walked > kRingSize ? walked - kRingSize : 0;
    for (std::uint64_t i = walked; i > oldest; --i) {
        const Walked* w = ringAt(i - 1);
        if (w->bit <= bit)
            return w->block == block ? w : nullptr;
    }
    return nullptr;
}

bool DamagedInflater::State::repairFlip(const Block& block, std::uint64_t resumeBit,
                                        std::uint64_t resumeOut, std::uint64_t& damageStart) {
    const Walked* low = nullptr;
    // The fit's damage start is where the text is last seen good; a flip
    // lies a little after it.
    const std::uint64_t floor =
        std::max(pending.damageMin,
                 damageStart > kRepairBefore ? damageStart - kRepairBefore : std::uint64_t(0));
    const std::uint64_t oldest = walked > kRingSize ? walked - kRingSize : 0;
    for (std::uint64_t i = walked; i > oldest; --i) {
        const Walked* w = ringAt(i - 1);
        if (w->block != block.id || w->out < floor)
            break;
        if (w->bit < resumeBit)
            low = w;
    }
    if (!low)
        return false;
    const std::uint64_t first = low->bit / 8;
    const std::uint64_t last = std::min(input.end(), resumeBit / 8 + 16);
    std::vector<std::uint8_t> bytes(input.at(first), input.at(last));
    const BitSpan patched{bytes.data(), bytes.size(), first};
    struct Mend {
        std::uint64_t bit;
        const Walked* from;
    };
    std::vector<Mend> mends;
    // From the resume point back: the damage is most likely near it.
    for (std::uint64_t flip = resumeBit; flip-- > low->bit;) {
        const Walked* from = ringAtOrBefore(flip, block.id);
        if (!from || from->out > resumeOut)
            continue;
        std::uint8_t& byte = bytes[flip / 8 - first];
        byte ^= std::uint8_t(1u << (flip % 8));
        const bool lands =
            walksTo(patched, from->bit, resumeBit, block.decoding(), resumeOut - from->out);
        byte ^= std::uint8_t(1u << (flip % 8));
        if (lands)
            mends.push_back({flip, from});
        if (mends.size() >= kMaxMends)
            break;
    }
    // Other bits may make up for the shift in count instead (a copy's
    // length changed); they leave the damage in place, and copies that
    // could have gone on with it. The right one leaves none.
    const Mend* chosen = nullptr;
    unsigned clean = 0;
    for (const Mend& m : mends) {
        std::uint8_t& byte = bytes[m.bit / 8 - first];
        byte ^= std::uint8_t(1u << (m.bit % 8));
        const bool cleanly = mendsCleanly(block, m.from, resumeBit, resumeOut, bytes, first);
        byte ^= std::uint8_t(1u << (m.bit % 8));
        if (cleanly) {
            ++clean;
            damageStart = std::min(damageStart, m.from->out);
            if (!chosen)
                chosen = &m;
        }
    }
    if (clean != 1)
        return false;  // two ways to mend it: neither is sure
    *input.at(chosen->bit / 8) ^= std::uint8_t(1u << (chosen->bit % 8));
    pending.firstBit = chosen->bit;
    resume(&block, chosen->from->bit, chosen->from->out, 0, true);
    if (mode == Mode::Decoding)
        damage.back().skippedBytes = 0;
    return true;
}

bool DamagedInflater::State::mendsCleanly(const Block& block, const Walked* from,
                                          std::uint64_t resumeBit, std::uint64_t resumeOut,
                                          const std::vector<std::uint8_t>& bytes,
                                          std::uint64_t first) {
    std::vector<std::uint8_t> dict;
    std::vector<std::uint8_t> dictLost;
    windowBefore(from->out, 0, true, dict, dictLost);
    const std::size_t size = std::size_t(resumeOut - from->out);
    std::vector<std::uint8_t> outA(size + 1);
    std::vector<std::uint8_t> outB(size + 1);
    for (int pass = 0; pass < 2; ++pass) {
        RawInflate& z = pass == 0 ? trialA : trialB;
        std::vector<std::uint8_t>& out = pass == 0 ? outA : outB;
        if (!startZlib(z, pass == 0 ? kPlaceholderA : kPlaceholderB, dict, &dictLost, &block,
                       from->bit, &bytes[from->bit / 8 - first]))
            return false;
        z_stream& zs = z.z();
        const std::uint64_t next = (from->bit + 7) / 8;
        zs.next_in = const_cast<std::uint8_t*>(bytes.data() + (next - first));
        zs.avail_in = uInt(bytes.size() - (next - first));
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        inflate(&zs, Z_NO_FLUSH);
        if (out.size() - zs.avail_out < size)
            return false;
    }
    // Bytes before the stretch come from the window.
    const auto known = [&](std::int64_t i) {
        if (i >= 0)
            return std::size_t(i) < size && outA[std::size_t(i)] == outB[std::size_t(i)];
        return window.known(std::uint64_t(std::int64_t(from->out) + i));
    };
    const auto at = [&](std::int64_t i) {
        return i >= 0 ? outA[std::size_t(i)]
                      : window.at(std::uint64_t(std::int64_t(from->out) + i));
    };
    const BitSpan patched{bytes.data(), bytes.size(), first};
    std::uint64_t bit = from->bit;
    std::int64_t made = 0;
    unsigned checked = 0;
    while (bit < resumeBit) {
        Symbol s;
        if (decodeSymbol(patched, bit, block.decoding(), s) != Step::Ok)
            return false;
        if (s.kind == Symbol::Kind::Copy && s.length < kMaxMatch) {
            const std::int64_t after = made + s.length;
            const std::int64_t source = after - s.distance;
            if (after < std::int64_t(size) && known(after) && known(source)) {
                ++checked;
                if (at(after) == at(source))
                    return false;
            }
        }
        bit += s.bits;
        made += s.produces();
    }
    return checked > 0;
}

bool DamagedInflater::State::walksTo(const BitSpan& in, std::uint64_t bit, std::uint64_t target,
                                     const BlockCodes& codes, std::uint64_t output) {
    std::uint64_t made = 0;
    while (bit < target) {
        Symbol s;
        if (decodeSymbol(in, bit, codes, s) != Step::Ok || s.kind == Symbol::Kind::End)
            return false;
        bit += s.bits;
        made += s.produces();
        if (made > output)
            return false;
    }
    return bit == target && made == output;
}

std::uint64_t DamagedInflater::State::firstBitAtOrAfter(std::uint64_t out) const {
    const std::uint64_t oldest = walked > kRingSize ? walked - kRingSize : 0;
    for (std::uint64_t i = walked; i > oldest; --i) {
        const Walked* w = ringAt(i - 1);
        if (w->out < out)
            return w->bit;
    }
    return pending.firstBit;
}

bool DamagedInflater::State::mendFlip() {
    const Block* block = pending.inside;
    if (!block || block->header.type == BlockHeader::Type::Stored)
        return false;
    FlipQuestion q;
    q.in = input.span();
    q.codes = &block->decoding();
    q.finalBlock = block->header.final;
    q.text = window.history();
    // Decoding fails at the start of the symbol it cannot read: the flip
    // may lie anywhere in that symbol's bits.
    q.trouble = pending.afterBit + kMaxSymbolBits;
    if (pending.kind == Damage::Kind::Silent) {
        // A copy is seen out of step by the byte after it, which the next
        // symbol makes: the flip may lie in that one.
        const Walked* next = ringAt(pending.stepIndex + 1);
        q.trouble = next ? next->bit + next->symbol.bits : pending.stepBit + 2 * kMaxSymbolBits;
    }
    q.inputEnds = inputDone;
    const std::uint64_t oldest = walked > kRingSize ? walked - kRingSize : 0;
    for (std::uint64_t i = oldest; i < walked; ++i) {
        const Walked* w = ringAt(i);
        if (w->block == block->id && w->bit < q.trouble && w->out >= delivered)
            q.starts.push_back({w->bit, w->out});
    }
    const std::optional<FlipMend> mend = findFlip(q);
    if (!mend || mend->resume.out - origin > limits.maxOutput)
        return false;
    window.truncate(mend->from.out);
    std::copy(mend->bytes.begin(), mend->bytes.end(), window.grow(mend->bytes.size()));
    std::copy(mend->lost.begin(), mend->lost.end(),
              window.lost.end() - std::ptrdiff_t(mend->lost.size()));
    pending.firstBit = mend->flips.front();
    if (holding())
        flipChoices.push_back(mend->flips);
    resume(block, mend->resume.bit, window.end(), 0, true);
    if (mode != Mode::Decoding)
        return true;
    // The stretch the mends remade, from the first byte they disagree on.
    const auto known =
        std::size_t(std::find(mend->lost.begin(), mend->lost.end(), 1) - mend->lost.begin());
    InflateDamage& record = damage.back();
    record.outputAt = mend->from.out + known - origin;
    record.lostOutput = mend->bytes.size() - known;
    record.skippedBytes = 0;
    return true;
}

bool DamagedInflater::State::tryInside() {
    const Block* block = pending.inside;
    if (!block || block->header.type == BlockHeader::Type::Stored)
        return false;
    return tryChains(*block, pending.afterBit);
}

bool DamagedInflater::State::tryChains(const Block& block, std::uint64_t from) {
    const BitSpan in = input.span();
    Candidate best;
    // With the data's own codes, walks from any bit soon fall into one
    // chain; chains that stay apart are a sign the codes are not the data's
    // (its block ended in the damage): only a clear fit will do then.
    const std::vector<SymbolChain> chains = symbolChains(in, from, block.decoding());
    const bool contested = chains.size() > 1;
    for (const SymbolChain& chain : chains) {
        StreamWalk walk;
        walkStream(in, chain.bit, &block.header, &block.decoding(), kCandidateSymbols,
                   kVerifySymbols, walk);
        const BlockVerdict verdict = verdictOf(walk, inputDone);
        if (verdict == BlockVerdict::False)
            continue;
        // A wiped stretch may have hidden the block's end: the data after
        // it may be the next block's, read with codes alike enough to
        // keep in step. Only what they decode to can tell.
        const bool structural = verdict == BlockVerdict::Real &&
                                !(pending.kind == Damage::Kind::Fill && &block == pending.inside);
        if (outgrowsBlocks(block, walk))
            continue;
        Candidate c = assess(&block, chain.bit, walk, structural, true);
        c.walks = chain.walks;
        if (contested && !(c.fit.fits && c.fit.score >= kSilentScore && c.alike()))
            continue;
        if (c.betterThan(best))
            best = c;
    }
    if (!best.acceptable())
        return false;
    take(best);
    return true;
}

bool DamagedInflater::State::outgrowsBlocks(const Block& block, const StreamWalk& walk) const {
    if (pending.kind != Damage::Kind::Fill || &block != pending.inside || blocksEnded < 2 ||
        longestBlock == 0)
        return false;
    // A symbol takes at most 48 bits: the stretch held at least so many.
    const std::uint64_t wiped = (pending.afterBit - pending.firstBit) / 48;
    std::uint64_t after = 0;
    while (after < walk.symbols.size() && walk.symbols[after].symbol.kind != Symbol::Kind::End)
        ++after;
    if (after == walk.symbols.size())
        after = 0;  // its end is further than the walk kept: no bound from it
    return enteredSymbols + wiped + after > longestBlock;
}

bool DamagedInflater::State::scanNext() {
    const BitSpan in = input.span();
    const std::uint64_t limit = pending.afterBit + kSearchSpan * 8;
    const std::uint64_t available =
        inputDone ? in.endBit() : (in.endBit() > kLookAhead * 8 ? in.endBit() - kLookAhead * 8 : 0);
    const std::uint64_t to = std::min(limit, available);
    BlockHeader header;
    BlockCodes codes;
    StreamWalk walk;
    while (pending.scanFrom < to) {
        const auto bit = nextBlockHeader(in, pending.scanFrom, to, header, codes);
        if (!bit) {
            pending.scanFrom = to;
            break;
        }
        // Any two bits make a fixed-code header, and fixed-code data read
        // from a wrong bit falls into step after a few symbols. The walks
        // from one such header's end are those from the next few bits' too,
        // once they go on for more than a few symbols: each stretch of a
        // symbol's length is judged once then. In data made of a few
        // repeated codes nearly every bit passes for one and reads on for
        // thousands of symbols, so only so many are tried, and walked, in all.
        const bool fixed = header.type == BlockHeader::Type::Fixed;
        if (fixed && (header.end < pending.fixedFrom || pending.fixedTries >= kFixedTries ||
                      pending.fixedWalked >= kFixedWalk)) {
            pending.scanFrom = *bit + 1;
            continue;
        }
        const BlockVerdict verdict =
            judgeBlock(in, header, inputDone, kCandidateSymbols, kVerifySymbols, walk);
        if (verdict == BlockVerdict::NeedMore && *bit + 8 * kLookAhead > in.endBit()) {
            pending.scanFrom = *bit;
            return false;
        }
        pending.scanFrom = *bit + 1;
        if (fixed) {
            pending.fixedWalked += walk.walked;
            if (verdict != BlockVerdict::False || walk.walked >= kFixedInStep)
                pending.fixedFrom = header.end + kMaxSymbolBits;
        }
        if (verdict == BlockVerdict::False)
            continue;
        if (fixed) {
            // Go on from where it surely is in step, as inside a block.
            ++pending.fixedTries;
            if (acceptFixed(*bit, header))
                return true;
            continue;
        }
        const Candidate c = assess(nullptr, *bit, walk, verdict == BlockVerdict::Real, false);
        if (c.acceptable()) {
            take(c);
            return true;
        }
    }
    if (pending.scanFrom >= limit || (inputDone && pending.scanFrom >= in.endBit())) {
        giveUp(pending);
        return true;
    }
    return false;
}

bool DamagedInflater::State::acceptFixed(std::uint64_t bit, const BlockHeader& header) {
    found.header = header;
    found.headerBytes.assign(input.at(bit / 8), input.at((header.end + 7) / 8));
    found.id = ++blockIds;
    return tryChains(found, header.end);
}

DamagedInflater::State::Candidate DamagedInflater::State::assess(const Block* inside,
                                                                 std::uint64_t bit,
                                                                 const StreamWalk& whole,
                                                                 bool structural,
                                                                 bool insideBlock) {
    preparePairs();
    std::optional<StreamWalk> cut = beforeFill(whole, bit);
    Candidate c;
    c.block = inside;
    c.bit = bit;
    c.insideBlock = insideBlock;
    c.structural = structural;
    c.valid = true;
    c.fit = fitWalk((cut ? *cut : whole).symbols, window.history(), pairs,
                    fitRange(pending.damageMax), copiesLookMaximal());
    if (c.fit.close)
        settleCloseFit(insideBlock ? inside : nullptr, bit, cut ? *cut : whole, c.fit);
    if (!c.fit.fits && !cut) {
        if (std::optional<LaterWalk> later =
                settleBySize(insideBlock ? inside : nullptr, whole, bit, c.fit)) {
            c.bit = later->bit;
            if (later->walk)
                cut = std::move(later->walk);
        }
    }
    const StreamWalk& walk = cut ? *cut : whole;
    c.damageStart = c.fit.fits ? c.fit.damageStart : pending.lastGood;
    c.lost = c.fit.fits ? c.fit.resumeAt - c.fit.damageStart : pending.lostEstimate;
    const Trial trial =
        tryDecoding(insideBlock ? inside : nullptr, c.bit, c.damageStart, c.lost, c.fit.fits, walk);
    c.checks = trial.checks;
    c.violations = trial.violations;
    c.telling = trial.telling;
    // The wrong codes (a block whose header was lost, read with the one
    // before's) show in the literals: pairs of them the text does not
    // have. Copies cannot tell then, since garbage seldom repeats the byte
    // after a copy's source either.
    if (pairs.telling()) {
        const Likeness likeness = likenessOf(walk.symbols, pairs);
        c.literalsForeign = likeness.pairs >= 32 && likeness.found * 5 < likeness.pairs * 4;
    }
    return c;
}

void DamagedInflater::State::settleCloseFit(const Block* replay, std::uint64_t bit,
                                            const StreamWalk& walk, Fit& fit) {
    // Decoded with each count on the text before, the copies after going
    // on stop where matching stops for the right one only.
    const Trial first =
        tryDecoding(replay, bit, fit.damageStart, fit.resumeAt - fit.damageStart, true, walk);
    const Trial second = tryDecoding(replay, bit, fit.runnerUpDamage,
                                     fit.runnerUpAt - fit.runnerUpDamage, true, walk);
    const auto clean = [](const Trial& t) {
        return t.telling && t.checks >= kCloseFitChecks && t.violations == 0;
    };
    if (clean(first) && second.violations > 0) {
        fit.fits = true;
    } else if (clean(second) && first.violations > 0) {
        fit.resumeAt = fit.runnerUpAt;
        fit.damageStart = fit.runnerUpDamage;
        fit.fits = true;
    }
}

std::optional<std::uint64_t> DamagedInflater::State::toldSize(std::uint64_t endBit) {
    if (expectedSize || !sizeAfter)
        return expectedSize;
    const std::uint64_t at = (endBit + 7) / 8;
    if (at < input.base || at > input.end())
        return std::nullopt;
    const std::string_view after(reinterpret_cast<const char*>(input.at(at)),
                                 std::size_t(input.end() - at));
    return sizeAfter(at - firstBit / 8, after);
}

std::optional<DamagedInflater::State::LaterWalk> DamagedInflater::State::settleBySize(
    const Block* replay, const StreamWalk& walk, std::uint64_t bit, Fit& fit) {
    // Decoded to its end, the stream must come to the size its container
    // tells: that places the output after the damage.
    if (walk.stop != StreamWalk::Stop::Final)
        return std::nullopt;
    const std::optional<std::uint64_t> size = toldSize(walk.endBit);
    if (!size || *size < walk.produced)
        return std::nullopt;
    // After a broken stretch whose end nothing shows, the walk may start
    // on bits of the damage, garbage until it falls into step: its first
    // symbols are taken for part of the stretch.
    const std::size_t skip = pending.kind == Damage::Kind::Fill
                                 ? 0
                                 : std::min(kSymbolsBeforeFailure, walk.symbols.size());
    if (skip > 0 && skip == walk.symbols.size())
        return std::nullopt;  // nothing left to check it by
    LaterWalk later;
    later.bit = bit;
    if (skip > 0)
        later.walk = walkFrom(walk, skip, later.bit);
    const StreamWalk& from = later.walk ? *later.walk : walk;
    const std::uint64_t resumeAt = *size - from.produced;
    FitRange range = fitRange(pending.damageMax);
    if (resumeAt < range.resumeMin || resumeAt > range.resumeMax)
        return std::nullopt;
    range.resumeMin = range.resumeMax = resumeAt;
    Fit at = fitWalk(from.symbols, window.history(), pairs, range, copiesLookMaximal());
    if (at.score < 0)
        return std::nullopt;
    // No copy reads back past the damage: where the good text ends is as
    // good as the guess the failure gave.
    if (at.checked == 0)
        at.damageStart = std::min(pending.lastGood, resumeAt);
    // Where the stream's copies before the damage were too few to show that
    // they stop where matching stops, those of the trial must show it.
    const Trial trial =
        tryDecoding(replay, later.bit, at.damageStart, resumeAt - at.damageStart, true, from, true);
    const unsigned needed = trial.telling ? kCloseFitChecks : kUntoldFitChecks;
    if (trial.checks < needed || trial.violations > 0)
        return std::nullopt;
    fit = at;
    fit.resumeAt = resumeAt;
    fit.fits = true;
    return later;
}

void DamagedInflater::State::take(const Candidate& c) {
    resume(c.block, c.bit, c.damageStart, c.lost, c.insideBlock, c.fit.fits);
}

DamagedInflater::State::Trial DamagedInflater::State::tryDecoding(
    const Block* replay, std::uint64_t bit, std::uint64_t damageStart, std::uint64_t lost,
    bool countKnown, const StreamWalk& walk, bool untold) {
    Trial trial;
    trial.telling = copiesLookMaximal() && checks >= 64;
    if (!trial.telling && !untold)
        return trial;
    std::vector<std::uint8_t> dict;
    std::vector<std::uint8_t> dictLost;
    windowBefore(damageStart, lost, countKnown, dict, dictLost);
    const std::size_t size = std::size_t(std::min<std::uint64_t>(walk.produced, kTrialOutput));
    std::vector<std::uint8_t> outA(size);
    std::vector<std::uint8_t> outB(size);
    for (int pass = 0; pass < 2; ++pass) {
        RawInflate& z = pass == 0 ? trialA : trialB;
        std::vector<std::uint8_t>& out = pass == 0 ? outA : outB;
        if (!startZlib(z, pass == 0 ? kPlaceholderA : kPlaceholderB, dict, &dictLost, replay, bit))
            return trial;
        z_stream& zs = z.z();
        const std::uint64_t from = (bit + 7) / 8;
        zs.next_in = input.at(from);
        zs.avail_in = uInt(std::min<std::uint64_t>(input.end() - from, 1u << 30));
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        inflate(&zs, Z_NO_FLUSH);
        out.resize(out.size() - zs.avail_out);
    }
    const std::size_t made = std::min(outA.size(), outB.size());
    const auto known = [&](std::uint64_t i) { return i < made && outA[i] == outB[i]; };
    for (const WalkedSymbol& w : walk.symbols) {
        const Symbol& s = w.symbol;
        if (s.kind != Symbol::Kind::Copy || s.length >= kMaxMatch)
            continue;
        const std::uint64_t after = w.out + s.length;
        if (after < s.distance || !known(after) || !known(after - s.distance))
            continue;
        ++trial.checks;
        trial.violations += outA[after] == outA[after - s.distance];
    }
    return trial;
}

void DamagedInflater::State::windowBefore(std::uint64_t damageStart, std::uint64_t lost,
                                          bool countKnown, std::vector<std::uint8_t>& dict,
                                          std::vector<std::uint8_t>& dictLost) const {
    dict.assign(kWindow, kPlaceholderA);
    dictLost.assign(kWindow, 1);
    if (!countKnown || lost >= kWindow)
        return;
    const std::uint64_t keep = kWindow - lost;
    for (std::uint64_t i = 0; i < keep; ++i) {
        if (damageStart + i < keep)
            continue;
        const std::uint64_t pos = damageStart + i - keep;
        if (pos >= window.base && pos < window.end()) {
            dict[i] = window.at(pos);
            dictLost[i] = window.lost[pos - window.base];
        }
    }
}

void DamagedInflater::State::resume(const Block* block, std::uint64_t bit,
                                    std::uint64_t damageStart, std::uint64_t lost, bool insideBlock,
                                    bool countKnown) {
    InflateDamage record;
    record.damagedAt = pending.firstBit / 8;
    record.outputAt = damageStart - origin;
    record.resumed = true;
    record.resumedAtBit = bit;
    record.skippedBytes = bit / 8 > record.damagedAt ? bit / 8 - record.damagedAt : 0;
    record.lostOutput = lost;
    damage.push_back(record);

    std::vector<std::uint8_t> dict;
    std::vector<std::uint8_t> dictLost;
    windowBefore(damageStart, lost, countKnown, dict, dictLost);
    const std::uint64_t cutAt = std::max(damageStart, delivered);
    window.truncate(cutAt);
    if (damageStart + lost > cutAt)
        window.appendLost(damageStart + lost - cutAt);
    if (produced() >= limits.maxOutput) {
        window.truncate(origin + limits.maxOutput);
        capped = true;
        usedEnd = bit / 8;
        mode = Mode::Ended;
        deliver(window.end());
        return;
    }
    Block copy;
    if (block && insideBlock) {
        copy = *block;
        blocks[current] = copy;
    }
    const Block* replay = insideBlock ? &blocks[current] : nullptr;
    dual = true;
    lastDiffer = window.end();
    if (!startZlib(a, kPlaceholderA, dict, &dictLost, replay, bit) ||
        !startZlib(b, kPlaceholderB, dict, &dictLost, replay, bit)) {
        damage.pop_back();  // it did not go on after all
        giveUp(pending);
        return;
    }
    zStarted = true;
    zNext = (bit + 7) / 8;
    zDone = false;
    walkBit = bit;
    walkOut = window.end();
    historyStart = std::int64_t(walkOut) - std::int64_t(kWindow);  // the window set before
    walkAt = insideBlock ? WalkAt::Huffman : WalkAt::Header;
    walked = 0;
    recentChecks = 0;
    entered.reset();
    mode = Mode::Decoding;
}

}  // namespace glimwick::recovery
