/*
 * Feeds input in growing slices to a loop in which zlib runs a little ahead into a shared output
 * window, the symbol walk follows over the same bits, and output a set distance behind the walk
 * goes to the sink. Positions in input and output are counted from the start and stay valid when
 * old bytes are dropped. Damage switches the loop to searching, and decoding resumes from there if
 * a place is found. A caller that wants the checksum used calls holdForChecksum before the first
 * feed and settle at the end; in between the output is held, so settle can still replace it whole.
 */
#include "recovery/DamagedInflater.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "recovery/DamagedInflaterState.h"

// zlib inflates; a walk over the same bits, symbol by symbol, checks what it
// produces and notices damage zlib cannot see (a stretch wiped to zeros, a
// flipped bit that leaves the codes valid but shifts every later copy).
// Output is held back until the walk has checked it and a little more, so
// that damage noticed late still keeps its garbage from the sink. After
// damage, a search finds where decoding can go on (inside the damaged block
// with its codes, or at a later block), how many bytes the damaged stretch
// made, and starts zlib again there with a window of the text before and
// placeholders for what was lost; two decoders with different placeholders
// tell which output came from the lost bytes.

namespace glimwick::recovery {
namespace {

// Taking 1 from a zero byte borrows and sets its top bit, while ~w masks out bytes whose top bit
// was set already. For a byte 0x00 that gives 0xff & 0xff & 0x80 = 0x80, for 0x41 it gives 0x40 &
// 0xbe & 0x80 = 0. Called with ~w it finds a byte 0xff.
bool hasZeroByte(std::uint64_t w) {
    return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
}

}  // namespace

// The runs are scanned before the walk sees the new bytes, since the walk must know of a wiped
// stretch before it reads symbols from it.
void DamagedInflater::State::append(std::string_view data) {
    keep(data);
    input.append(data);
    scanFills();
}

// Finds runs of 0x00 or 0xff, carrying an open run over from one call to the next in fillValue (-1
// for none) and fillOpen. With bytes 00 00 ff at 10 to 12, the run {10, 12} closes at 12 and a run
// of 0xff opens there.
void DamagedInflater::State::scanFills() {
    const std::uint64_t end = input.end();
    for (std::uint64_t p = fillScanned; p < end; ++p) {
        // Eight bytes at a time while none of them is 0x00 or 0xff.
        while (fillValue < 0 && p + 8 <= end) {
            std::uint64_t w;
            std::memcpy(&w, input.at(p), 8);
            if (hasZeroByte(w) || hasZeroByte(~w))
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const int c = *input.at(p);
        if (c == fillValue)
            continue;
        closeFill(p);
        if (c == 0x00 || c == 0xff) {
            fillValue = c;
            fillOpen = p;
        }
    }
    fillScanned = end;
}

// The end is exclusive. Short runs are left out of fills but still go to lastRun, which cut()
// reads to see whether the input ended in one.
void DamagedInflater::State::closeFill(std::uint64_t end) {
    if (fillValue >= 0) {
        lastRun = {fillOpen, end};
        if (end - fillOpen >= kFillRun)
            fills.push_back(lastRun);
    }
    fillValue = -1;
}

// Forgets the runs that end at or before this bit, so the bits passed in must not go backwards.
// The run returned may have begun before the bit. The pointer holds until fills next changes.
const FillRun* DamagedInflater::State::fillAhead(std::uint64_t bit) {
    while (!fills.empty() && fills.front().end * 8 <= bit)
        fills.erase(fills.begin());
    return fills.empty() ? nullptr : &fills.front();
}

// Whether a run still growing begins before the bit or less than 64 bits after it. For bit 1000, a
// run open since byte 132 (bit 1056) counts, one since byte 133 (bit 1064) does not.
bool DamagedInflater::State::openFillAhead(std::uint64_t bit) const {
    return fillValue >= 0 && fillOpen * 8 < bit + 64;
}

// Cuts a walk before the first symbol that reaches into a wiped stretch, be it a closed run ending
// after `from` or one still open but long enough already. The cut walk ends where that symbol
// begins. Nothing is returned where no symbol reaches that far, so the walk stands as it was.
std::optional<StreamWalk> DamagedInflater::State::beforeFill(const StreamWalk& walk,
                                                             std::uint64_t from) const {
    std::uint64_t stop = UINT64_MAX;
    for (const FillRun& fill : fills) {
        if (fill.end * 8 > from) {
            stop = fill.start * 8;
            break;
        }
    }
    if (fillValue >= 0 && input.end() - fillOpen >= kFillRun)
        stop = std::min(stop, fillOpen * 8);
    const auto past =
        std::find_if(walk.symbols.begin(), walk.symbols.end(),
                     [&](const WalkedSymbol& w) { return w.bit + w.symbol.bits > stop; });
    if (past == walk.symbols.end())
        return std::nullopt;
    StreamWalk cut;
    cut.stop = StreamWalk::Stop::Limit;
    cut.symbols.assign(walk.symbols.begin(), past);
    cut.endBit = past->bit;
    cut.produced = past->out;
    cut.walked = cut.symbols.size();
    return cut;
}

// Hands output on in stretches of one kind, known or lost. While output is held back this does
// nothing and `delivered` stays put, so release() can send everything later. The flags must be
// exactly 0 or 1, because memchr looks for a 1.
void DamagedInflater::State::deliver(std::uint64_t upTo) {
    if (holding())
        return;
    upTo = std::min(upTo, window.end());
    while (delivered < upTo) {
        const std::size_t i = std::size_t(delivered - window.base);
        const std::uint8_t isLost = window.lost[i];
        std::size_t n = 1;
        const std::size_t limit = std::size_t(upTo - window.base);
        if (isLost) {
            while (i + n < limit && window.lost[i + n])
                ++n;
            sink.unknown(n);
        } else {
            const void* next = std::memchr(window.lost.data() + i, 1, limit - i);
            n = next
                    ? std::size_t(static_cast<const std::uint8_t*>(next) - (window.lost.data() + i))
                    : limit - i;
            sink.bytes(std::string_view(reinterpret_cast<const char*>(&window.bytes[i]), n));
        }
        delivered += n;
    }
}

// Drops what can no longer be needed. Output stays for a full window before whichever is further
// back, the delivered or the walked position. Input stays from the oldest symbol still in the
// ring, as going back over remembered symbols needs their bits. While output is held, `delivered`
// does not move, so the whole output stays in the window for settle().
void DamagedInflater::State::forget() {
    std::uint64_t keepOut = std::min(delivered, walkOut);
    keepOut = keepOut > kWindow + 4096 ? keepOut - kWindow - 4096 : 0;
    window.dropBefore(keepOut);
    std::uint64_t keepIn = std::min(zNext, walkBit / 8);
    if (walked > 0) {
        const std::uint64_t oldest = walked > kRingSize ? walked - kRingSize : 0;
        keepIn = std::min(keepIn, ring[oldest % kRingSize].bit / 8);
    }
    input.dropBefore(keepIn > 16 ? keepIn - 16 : 0);
}

// Readies zlib to go on at `bit`, with `dict` as the text before it. Bytes flagged in dictLost are
// replaced by the placeholder, so two decoders given different ones disagree wherever a copy
// reaches lost text. The caller must then feed zlib from the next whole byte: for bit 83, the
// upper five bits of byte 10 are primed here and feeding starts at byte 11.
bool DamagedInflater::State::startZlib(RawInflate& z, std::uint8_t placeholder,
                                       const std::vector<std::uint8_t>& dict,
                                       const std::vector<std::uint8_t>* dictLost,
                                       const Block* replay, std::uint64_t bit,
                                       const std::uint8_t* byteOfBit) {
    if (!z.restart())
        return false;
    z_stream& zs = z.z();
    if (!dict.empty()) {
        const std::uint8_t* bytes = dict.data();
        std::vector<std::uint8_t> marked;
        if (dictLost) {
            marked = dict;
            for (std::size_t i = 0; i < marked.size(); ++i) {
                if ((*dictLost)[i])
                    marked[i] = placeholder;
            }
            bytes = marked.data();
        }
        if (inflateSetDictionary(&zs, bytes, uInt(dict.size())) != Z_OK)
            return false;
    }
    if (replay) {
        // The block's header, read by zlib up to its end, then the bits
        // after the damage in place of the header's own data.
        const unsigned skip = unsigned(replay->header.start & 7);
        // The kept bytes begin with the byte the header starts in, so the bits before the header
        // are shifted out and the rest of that byte is primed.
        std::vector<std::uint8_t> head = replay->headerBytes;
        std::size_t from = 0;
        if (skip != 0) {
            inflatePrime(&zs, int(8 - skip), head[0] >> skip);
            from = 1;
        }
        unsigned char sinkByte[1];
        zs.next_in = head.data() + from;
        zs.avail_in = uInt(head.size() - from);
        zs.next_out = sinkByte;
        zs.avail_out = sizeof sinkByte;
        // Z_TREES makes inflate return once the block's header is read, and bit 256 of data_type
        // confirms that it stopped there. The one byte of output room is there because inflate
        // refuses a null output pointer.
        const int rc = inflate(&zs, Z_TREES);
        if (rc != Z_OK || (zs.data_type & 256) == 0)
            return false;
        // A negative count empties zlib's bit buffer. The leftover bits of the header's last byte
        // would otherwise be decoded ahead of those at `bit`.
        inflatePrime(&zs, -1, 0);
    }
    const unsigned skip = unsigned(bit & 7);
    // byteOfBit, where given, stands in for the input's byte. It matters only when `bit` falls
    // inside a byte; on a byte boundary nothing is primed.
    if (skip != 0)
        inflatePrime(&zs, int(8 - skip), (byteOfBit ? *byteOfBit : *input.at(bit / 8)) >> skip);
    return true;
}

// Runs zlib until it is kAhead bytes past the walk, the input is used up, the output limit is
// reached or zlib stops. A zlib error is not reported here: it sets zDone, and the walk decides
// where the damage lies once it catches up.
void DamagedInflater::State::decode() {
    while (zStarted && !zDone && zNext < input.end() && window.end() < walkOut + kAhead) {
        if (produced() >= limits.maxOutput)
            return;
        // Room starts at 4096 bytes and doubles with each block header walked, up to 65536 after
        // four, within kMaxSlice. A false stream that fails early thus costs little.
        const std::size_t room = std::size_t(
            std::min<std::uint64_t>({std::uint64_t(kMaxSlice), limits.maxOutput - produced(),
                                     std::uint64_t(4096) << std::min<std::uint64_t>(headers, 4)}));
        const std::uint64_t given = std::min<std::uint64_t>(input.end() - zNext, 1u << 30);
        std::uint8_t* out = window.grow(room);
        z_stream& za = a.z();
        za.next_in = input.at(zNext);
        za.avail_in = uInt(given);
        za.next_out = out;
        za.avail_out = uInt(room);
        const int rc = inflate(&za, Z_NO_FLUSH);
        const std::size_t made = room - za.avail_out;
        const std::uint64_t used = given - za.avail_in;
        int rcb = rc;
        // The second decoder reads the same input into scratch, and a byte where the two outputs
        // differ was copied, directly or through other copies, from a placeholder.
        if (dual) {
            scratch.resize(room);
            z_stream& zb = b.z();
            zb.next_in = input.at(zNext);
            zb.avail_in = uInt(given);
            zb.next_out = scratch.data();
            zb.avail_out = uInt(room);
            rcb = inflate(&zb, Z_NO_FLUSH);
            // Both read the same codes; only what they copy may differ.
            if (room - zb.avail_out != made || given - zb.avail_in != used)
                rcb = Z_DATA_ERROR;
            std::uint8_t* lost = window.lost.data() + (window.bytes.size() - room);
            for (std::size_t i = 0; i < made; ++i) {
                if (out[i] != scratch[i]) {
                    lost[i] = 1;
                    // The window still includes all of the room asked for, so this is the position
                    // just after the differing byte.
                    lastDiffer = window.end() - room + i + 1;
                }
            }
        }
        // Gives back the room zlib did not fill; window.end() must again be the end of real output
        // before the loop condition or the walk reads it.
        window.shrink(room - made);
        zNext += used;
        if (rc == Z_STREAM_END || rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR ||
            rcb == Z_DATA_ERROR || rcb == Z_MEM_ERROR) {
            zDone = true;
            return;
        }
        // No output and no input used means that zlib waits for more input; going round again
        // would not end.
        if (made == 0 && used == 0)
            return;
    }
    // A copy reaches back at most one window, so after a full window without a difference the
    // second decoder can add nothing.
    if (dual && window.end() >= lastDiffer + kWindow) {
        // Both windows hold the same bytes now: nothing lost is reachable.
        dual = false;
        b.close();
    }
}

// Must be called before walkBit and walkOut move past the symbol, because the record holds where
// the symbol begins.
void DamagedInflater::State::remember(const Symbol& s) {
    // Grown as needed: most would-be streams in garbage end within a few symbols.
    if (walked == ring.size() && ring.size() < kRingSize)
        ring.emplace_back();
    // Field by field: a record built whole and then copied was read back
    // across two stores, a stall that took most of the walk's time.
    Walked& w = ring[walked % kRingSize];
    w.bit = walkBit;
    w.out = walkOut;
    w.block = blocks[current].id;
    w.symbol = s;
    ++walked;
    ++blockSymbols;
}

// The index counts symbols from the first one walked, not slots of the ring. Null for one not
// walked yet or already overwritten.
const Walked* DamagedInflater::State::ringAt(std::uint64_t index) const {
    if (index >= walked || walked - index > kRingSize)
        return nullptr;
    return &ring[index % kRingSize];
}

// Only two blocks are kept, the current one and the one before, so the id of an older block finds
// nothing. Id 0 stands for no block.
const Block* DamagedInflater::State::blockWithId(std::uint32_t id) const {
    for (const Block& b : blocks) {
        if (b.id == id && id != 0)
            return &b;
    }
    return nullptr;
}

bool DamagedInflater::State::trusted() const {
    // A would-be stream in other data decodes a little and fails: searching
    // past that costs, so only a stream that has shown itself one is.
    if (declared)
        return true;
    // Good evidence is a dynamic block's header together with enough output or a finished block.
    // Failing that, at least 64 checked copies must look like those of an encoder taking the
    // longest match, which is how a stream of fixed blocks alone can pass.
    const bool made = walkOut - origin >= kTrustOutput || blocksEnded > 0;
    return (dynamicHeaders > 0 && made) || (checks >= 64 && copiesLookMaximal());
}

// Tests whether a copy could have gone on by one byte, comparing the byte after it with the one
// its source would give next. In "abcabcX" the copy of 3 from distance 3 starts at 3, so byte 6
// (X) is held against byte 3 (a): they differ, and the copy is as long as it could be. True means
// that copies have fallen out of step. Must run before walkOut moves.
bool DamagedInflater::State::checkCopy(const Symbol& s) {
    if (s.length >= kMaxMatch || entered)
        return false;
    const std::uint64_t after = walkOut + s.length;
    const std::uint64_t from = after - s.distance;
    // Bytes that are lost, dropped or not made yet prove nothing either way, so such a copy is not
    // counted.
    if (from < window.base || !window.known(after) || !window.known(from))
        return false;
    const bool violated = window.at(after) == window.at(from);
    ++checks;
    violations += violated;
    recentChecks = (recentChecks << 1) | (violated ? 1 : 0);
    recentCount = std::min<std::uint64_t>(recentCount + 1, kSilentChecks);
    if (!violated)
        return false;
    // Where copies are not maximal anyway, this tells nothing. Judged on the
    // copies before the recent ones, which may be the damage's.
    const std::uint64_t recent = unsigned(std::popcount(recentChecks));
    // Allows one early violation and one more for each 200 checks: with 1000 older checks, 6 pass
    // (1200 <= 1200) and 7 do not. When looking closer, a single recent violation is enough to act
    // on.
    const bool encoderMaximal = (violations - recent) * 200 <= (checks - recentCount) + 200;
    return encoderMaximal && (recent >= kSilentViolations || (lookingCloser && recent == 1));
}

// Follows the stream through headers, stored data and Huffman symbols until it needs more input or
// output, or the mode changes. walkRun takes the easy stretches, and walkSymbol the symbols it
// stops at.
void DamagedInflater::State::walk() {
    const BitSpan in = input.span();
    while (mode == Mode::Decoding) {
        if (walkAt == WalkAt::Header) {
            if (!readHeader(in))
                return;
            continue;
        }
        if (walkAt == WalkAt::Stored) {
            std::uint64_t n = std::min(storedLeft, window.end() - walkOut);
            if (n == 0) {
                // With zlib stopped for good, output that is still owed will not come, so this is
                // damage and not a wait.
                if (zDone)
                    broken(walkBit, false);
                return;
            }
            // Up to a run of zeros still going on: it may be a wiped stretch.
            if (!inputDone && fillValue >= 0 && fillOpen >= walkBit / 8)
                n = std::min(n, fillOpen - walkBit / 8);
            if (n == 0)
                return;
            // Must come before walkOut moves, as it takes walkOut to be the output position of the
            // first byte walked here.
            markWipedStored(walkBit / 8, n);
            walkOut += n;
            walkBit += 8 * n;
            storedLeft -= n;
            if (storedLeft > 0)
                return;
            endBlock();
            continue;
        }
        walkRun();
        if (mode != Mode::Decoding || walkAt != WalkAt::Huffman)
            continue;
        if (!walkSymbol(in))
            return;
    }
}

// The fast path, for symbols that lie well clear of the input's end and of wiped stretches.
// Whatever it cannot settle (a block's end, a bad code, a distance too long, output not there yet)
// it leaves unread for walkSymbol, which decodes it again and deals with it.
void DamagedInflater::State::walkRun() {
    if (entered)
        return;
    std::uint64_t limit = input.end() * 8;
    if (const FillRun* fill = fillAhead(walkBit))
        limit = std::min(limit, fill->start * 8);
    if (fillValue >= 0)
        limit = std::min(limit, fillOpen * 8);
    // The margin of 128 bits keeps the eight-byte load inside the input and each symbol short of
    // the run. A deflate symbol takes at most 48 bits (15 + 5 + 15 + 13), and a load shifted by up
    // to 7 still holds 57. The test comes first because the subtraction would wrap.
    if (limit < 128)
        return;
    limit -= 128;
    const BlockCodes& codes = blocks[current].decoding();
    const std::uint8_t* data = input.bytes.data();
    const std::uint64_t base = input.base;
    const std::uint64_t outEnd = window.end();
    while (walkBit < limit) {
        std::uint64_t v;
        std::memcpy(&v, data + (walkBit / 8 - base), 8);
        Symbol s;
        if (!decodeBits(v >> (walkBit & 7), codes, s) || s.kind == Symbol::Kind::End)
            return;
        const unsigned makes = s.produces();
        // Equality also stops here, because checkCopy needs the byte after the copy.
        if (walkOut + makes >= outEnd)
            return;
        bool outOfStep = false;
        if (s.kind == Symbol::Kind::Copy) {
            // A distance may reach back to historyStart and no further.
            if (std::int64_t(s.distance) > std::int64_t(walkOut) - historyStart)
                return;
            outOfStep = checkCopy(s);
        }
        remember(s);
        walkBit += s.bits;
        walkOut += makes;
        // Acted on after the symbol is remembered and passed, so that silent() finds the offending
        // copy in the ring.
        if (outOfStep) {
            silent();
            return;
        }
    }
}

// Reads into the spare block and swaps it in only once it has proved valid, so a failed or
// incomplete header leaves the current block as it was. While more input may come, an incomplete
// header is read again from its start.
bool DamagedInflater::State::readHeader(const BitSpan& in) {
    Block& next = blocks[1 - current];
    const Step step = readBlockHeader(in, walkBit, next.header, next.codes);
    if (step == Step::NeedMore) {
        if (inputDone)
            cut();
        return false;
    }
    if (step == Step::Invalid) {
        broken(walkBit, true);
        return false;
    }
    const std::uint64_t first = next.header.start / 8;
    const std::uint64_t last = (next.header.end + 7) / 8;
    // Kept because forget() may drop the input while startZlib() still has to replay the header.
    // The end is rounded up: a header over bits 83 to 250 keeps bytes 10 to 31.
    next.headerBytes.assign(input.at(first), input.at(first) + (last - first));
    next.id = ++blockIds;
    // zlib starts only when the first header has proved readable, so data that is no stream at all
    // costs no decoder.
    if (!zStarted && !startDecoders()) {
        mode = Mode::Ended;
        return false;
    }
    current = 1 - current;
    ++headers;
    blockSymbols = 0;
    dynamicHeaders += next.header.type == BlockHeader::Type::Dynamic;
    walkBit = next.header.end;
    if (next.header.type == BlockHeader::Type::Stored) {
        walkAt = WalkAt::Stored;
        storedLeft = next.header.storedLength;
        if (storedLeft == 0)
            endBlock();
    } else {
        walkAt = WalkAt::Huffman;
    }
    // An empty stored block ends at once, and if it was the final one the stream is over.
    return mode == Mode::Decoding;
}

void DamagedInflater::State::endBlock() {
    ++blocksEnded;
    if (blocks[current].header.type != BlockHeader::Type::Stored)
        longestBlock = std::max(longestBlock, blockSymbols);
    if (blocks[current].header.final) {
        finishWhole();
        return;
    }
    walkAt = WalkAt::Header;
}

// The careful path: takes one symbol, or returns false to wait for more or because the mode
// changed. It also watches for wiped stretches, whose bits may decode as valid symbols without
// being the stream's.
bool DamagedInflater::State::walkSymbol(const BitSpan& in) {
    const Block& block = blocks[current];
    Symbol s;
    const Step step = decodeSymbol(in, walkBit, block.decoding(), s);
    // A symbol that could not be read has no length, yet it touches at least its first bit.
    const unsigned reads = step == Step::Ok ? s.bits : 1;
    if (!entered) {
        if (const FillRun* fill = fillAhead(walkBit); fill && walkBit + reads > fill->start * 8) {
            // Notes where the walk stood before the run, since only at its far end is it known
            // whether the run was a wiped stretch.
            entered = *fill;
            enteredOut = walkOut;
            enteredBit = walkBit;
            enteredBlock = blocks[current].id;
            enteredSymbols = blockSymbols;
            onlyLongestCopies = true;
        } else if (!inputDone && openFillAhead(walkBit + reads)) {
            return false;  // how far the wiped stretch goes is not known yet
        }
    }
    if (entered && walkBit >= entered->end * 8) {
        // Through the run. An encoder makes such bits only for a long run
        // of equal bytes, with copies of the longest length.
        const FillRun fill = *entered;
        if (!onlyLongestCopies) {
            wiped(fill);
            return false;
        }
        // The run was real data. fillAhead() drops it on the next call because it ends at or
        // before walkBit, so it is not entered twice.
        entered.reset();
    }
    if (step == Step::NeedMore) {
        if (inputDone) {
            if (entered)
                wiped(*entered);
            else
                cut();
        }
        return false;
    }
    // A copy from before the start of history is as sure a sign of damage as an invalid code.
    if (step == Step::Invalid ||
        (s.kind == Symbol::Kind::Copy &&
         std::int64_t(s.distance) > std::int64_t(walkOut) - historyStart)) {
        broken(walkBit, false);
        return false;
    }
    if (entered && s.kind == Symbol::Kind::End) {
        wiped(*entered);  // zeros read as the block's end
        return false;
    }
    const unsigned makes = s.produces();
    // The walk may not pass zlib's output. If zlib has stopped for good, the two disagree about
    // the stream, and that counts as damage.
    if (walkOut + makes > window.end()) {
        if (zDone)
            broken(walkBit, false);
        return false;
    }
    // Only symbols lying wholly inside the run count against it; one that straddles an edge is
    // partly made of real bits.
    if (entered && walkBit >= entered->start * 8 && walkBit + s.bits <= entered->end * 8 &&
        (s.kind != Symbol::Kind::Copy || s.length != kMaxMatch))
        onlyLongestCopies = false;
    bool outOfStep = false;
    if (s.kind == Symbol::Kind::Copy) {
        if (walkOut + makes >= window.end() && !zDone)
            return false;  // the byte after the copy is not there yet
        outOfStep = checkCopy(s);
    }
    // The order matters: the record needs the old position, endBlock() the new one (finishWhole
    // takes the stream's end from walkBit), and silent() is left out if the block's end has
    // already ended the stream.
    remember(s);
    walkBit += s.bits;
    walkOut += makes;
    if (s.kind == Symbol::Kind::End)
        endBlock();
    if (outOfStep && mode == Mode::Decoding)
        silent();
    return mode == Mode::Decoding;
}

// Marks as lost the output of long runs in stored data, where one input byte makes one output
// byte. With a run at bytes 5000 to 7000 and a stretch of 2000 from byte 4000 at output 9000,
// outputs 10000 to 10999 are marked. The stretch from 6000 marks the rest but adds no second
// record, as the run does not start in it.
void DamagedInflater::State::markWipedStored(std::uint64_t first, std::uint64_t count) {
    for (const FillRun& fill : fills) {
        const std::uint64_t from = std::max(fill.start, first);
        const std::uint64_t to = std::min(fill.end, first + count);
        if (from >= to || fill.end - fill.start < kStoredFill)
            continue;
        const std::uint64_t out = walkOut + (from - first);
        for (std::uint64_t p = out; p < out + (to - from); ++p)
            window.lost[p - window.base] = 1;
        if (from == fill.start || first == fill.start) {
            InflateDamage record;
            record.damagedAt = fill.start;
            record.outputAt = out - origin;
            record.resumed = true;
            record.resumedAtBit = fill.end * 8;
            record.skippedBytes = fill.end - fill.start;
            record.lostOutput = fill.end - fill.start;
            if (damage.empty() || damage.back().damagedAt != fill.start)
                damage.push_back(record);
        }
    }
}

// The output made by the symbols that end at or before `bit`, found by going back through the
// ring. With one symbol over bits 100 to 109 at output 50 and the next over 109 to 120 at output
// 51, bit 112 gives 51. Nothing where the ring does not reach back far enough.
std::optional<std::uint64_t> DamagedInflater::State::outputBeforeBit(std::uint64_t bit) const {
    std::uint64_t out = walkOut;
    for (std::uint64_t i = walked; i > 0; --i) {
        const Walked* w = ringAt(i - 1);
        if (!w)
            return std::nullopt;  // the symbols that far back are forgotten
        if (w->bit + w->symbol.bits <= bit)
            break;
        out = w->out;
    }
    return out;
}

void DamagedInflater::State::cut() {
    std::uint64_t at = input.end();
    std::uint64_t keep = walkOut;
    // Cut inside a run of zeros (or of 0xff) a wiped stretch left: codes
    // read from those bits are not the stream's. A stored block may hold
    // such bytes; Huffman codes seldom make even four of them.
    // (finish() closed the run the input ends in.)
    const std::uint64_t run = lastRun.end == at ? lastRun.end - lastRun.start : 0;
    const std::optional<std::uint64_t> before = run >= kCutFill && walkAt == WalkAt::Huffman
                                                    ? outputBeforeBit((at - run) * 8)
                                                    : std::nullopt;
    if (before && *before >= window.base) {
        at -= run;
        keep = *before;
        // Damage already told of (decoding failed in the run and went on)
        // keeps the output it was reported at.
        for (const InflateDamage& d : damage)
            keep = std::max(keep, std::min(walkOut, origin + d.outputAt));
    }
    // What the sink already has cannot be taken back, so the window is not cut below `delivered`.
    // This comes before the record, whose outputAt is the output left.
    window.truncate(std::max(keep, delivered));
    InflateDamage d;
    d.damagedAt = at;
    d.outputAt = produced();
    damage.push_back(d);
    usedEnd = input.end();
    mode = Mode::Ended;
    deliver(window.end());
}

// A stream that got here past damage has ended but is not whole. Its end is rounded up to a byte:
// walkBit 83 gives 11.
void DamagedInflater::State::finishWhole() {
    whole = damage.empty() && !capped;
    usedEnd = (walkBit + 7) / 8;
    mode = Mode::Ended;
    deliver(window.end());
}

// Keeps a copy of the compressed bytes, because the input itself is dropped as decoding goes on. A
// stream over the size limit is released at once and so gets no repair by checksum.
void DamagedInflater::State::keep(std::string_view data) {
    if (!holding())
        return;
    if (kept.size() + data.size() > kRepairMaxStream)
        return release();
    kept.insert(kept.end(), data.begin(), data.end());
}

void DamagedInflater::State::release() {
    // Cleared first, because deliver() does nothing while output is held. If decoding is still
    // under way, advance() does the delivering from here on.
    holdingBack = false;
    kept = {};
    if (mode == Mode::Ended)
        deliver(window.end());
}

namespace {

// Output of exactly the length and CRC-32 the container says.
bool isExpected(const std::uint8_t* data, std::size_t size, const StreamChecksum& expected) {
    // The size is compared first, so the CRC is worked out only for output of the right length.
    return size == expected.size && std::uint32_t(crc32(0L, data, uInt(size))) == expected.crc32;
}

}  // namespace

// A lost byte holds a placeholder's value, so output with any of them is refused before its CRC is
// taken.
bool DamagedInflater::State::matches(const StreamChecksum& expected) const {
    if (!damage.empty() || !whole)
        return false;
    const std::size_t from = std::size_t(origin - window.base);
    // (An empty window's data may be null, which memchr must not get.)
    if (window.lost.size() > from &&
        std::memchr(window.lost.data() + from, 1, window.lost.size() - from))
        return false;
    return isExpected(window.bytes.data() + from, window.bytes.size() - from, expected);
}

// Decodes the kept bytes again with a second inflater that takes a single copy out of step as a
// sign of damage. Its result is used only if no byte is unknown, some damage was found, and size
// and CRC are right; otherwise this object's output stays untouched.
bool DamagedInflater::State::retryLookingCloser(const StreamChecksum& expected) {
    if (lookingCloser)
        return false;
    struct Collect final : InflateSink {
        std::vector<std::uint8_t> out;
        bool complete = true;
        void bytes(std::string_view data) override {
            out.insert(out.end(), data.begin(), data.end());
        }
        void unknown(std::size_t) override { complete = false; }
    } collect;
    DamagedInflater again(collect, limits);
    State& t = *again.state_;
    // Set before any input is fed. It also ends the recursion: the second inflater's own settle()
    // gets false from this function at once.
    t.lookingCloser = true;
    t.declared = declared;
    again.holdForChecksum();
    again.feed(std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()));
    again.finish();
    again.settle(expected);
    if (!collect.complete || t.damage.empty() ||
        !isExpected(collect.out.data(), collect.out.size(), expected))
        return false;
    replaceOutput(collect.out, expected.compressedSize);
    damage = t.damage;
    return true;
}

void DamagedInflater::State::mend(const std::vector<std::uint64_t>& bits,
                                  std::vector<std::uint8_t>& output, std::uint64_t compressed) {
    // Where the output first went wrong, for the report.
    std::uint64_t firstWrong = 0;
    // Compared before replaceOutput() overwrites the old output. If "hello wxrld" becomes "hello
    // world", the first wrong position is 7.
    while (firstWrong < output.size() && origin + firstWrong < window.end() &&
           window.known(origin + firstWrong) &&
           window.at(origin + firstWrong) == output[firstWrong])
        ++firstWrong;
    replaceOutput(output, compressed);
    damage.clear();
    // Each flip gets its own record, with the output position shared. Bit 83 is reported at byte
    // 10.
    for (const std::uint64_t bit : bits) {
        InflateDamage record;
        record.damagedAt = bit / 8;
        record.outputAt = firstWrong;
        record.resumed = true;
        record.resumedAtBit = bit;
        record.mended = true;
        damage.push_back(record);
    }
}

void DamagedInflater::State::takeAgreed(const flate::AgreedOutput& agreed,
                                        std::uint64_t compressed) {
    // Only where it knows more than decoding on past the damage did.
    const std::size_t from = std::size_t(origin > window.base ? origin - window.base : 0);
    const auto knownNow = std::size_t(
        std::count(window.lost.begin() + std::ptrdiff_t(from), window.lost.end(), std::uint8_t(0)));
    const auto knownAgreed =
        std::size_t(std::count(agreed.unknown.begin(), agreed.unknown.end(), std::uint8_t(0)));
    // On a tie the output already there is kept.
    if (knownAgreed <= knownNow)
        return;
    InflateDamage record;
    record.damagedAt = damage.empty() ? agreed.bits.front() / 8 : damage.front().damagedAt;
    record.outputAt = damage.empty() ? 0 : damage.front().outputAt;
    record.resumedAtBit = agreed.bits.front();  // output stays in place: nothing resumed
    record.agreedFlips = std::uint32_t(agreed.bits.size());
    replaceWithUnknown(agreed.bytes, agreed.unknown, compressed, record);
}

// The flips put the copies in step, but the checksum still does not match, so the failure stays on
// record beside the output.
void DamagedInflater::State::takeInStep(const flate::AgreedOutput& inStep,
                                        std::uint64_t compressed) {
    checksumFailed = true;
    InflateDamage record;
    record.damagedAt = inStep.bits.front() / 8;
    record.outputAt = damage.empty() ? 0 : damage.front().outputAt;
    record.resumedAtBit = inStep.bits.front();
    record.flipsSetRight = std::uint32_t(inStep.bits.size());
    replaceWithUnknown(inStep.bytes, inStep.unknown, compressed, record);
}

void DamagedInflater::State::takeDistrusted(const flate::DistrustedOutput& distrusted,
                                            std::uint64_t compressed) {
    InflateDamage record;
    record.damagedAt = distrusted.firstBit / 8;
    record.outputAt = distrusted.firstCut;
    record.movedCopies = true;
    replaceWithUnknown(distrusted.bytes, distrusted.unknown, compressed, record);
}

// Puts in the new output with its unknown bytes flagged and makes `record` the sole damage record,
// adding up its lost bytes here. `unknown` must be as long as `output`, and hold 0 or 1, since its
// values are summed.
void DamagedInflater::State::replaceWithUnknown(const std::vector<std::uint8_t>& output,
                                                const std::vector<std::uint8_t>& unknown,
                                                std::uint64_t compressed, InflateDamage record) {
    replaceOutput(output, compressed);
    // Taken after replaceOutput(), which may move the window's storage.
    std::uint8_t* lost = window.lost.data() + (window.lost.size() - unknown.size());
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        lost[i] = unknown[i];
        record.lostOutput += unknown[i];
    }
    damage.assign(1, record);
}

// Swaps the whole output for another. This works only while nothing has been delivered, which is
// so during settle(). The caller sets the damage records, as the stream no longer counts as whole.
void DamagedInflater::State::replaceOutput(const std::vector<std::uint8_t>& output,
                                           std::uint64_t compressed) {
    window.truncate(origin);
    std::memcpy(window.grow(output.size()), output.data(), output.size());
    whole = false;
    capped = false;
    usedEnd = compressed;
}

// In mid-stream, output positions begin one window up, with history starting at 0, so a first copy
// may reach back a full window into text that is lost. Otherwise history starts with the output,
// and a copy from before it is damage.
void DamagedInflater::State::start() {
    started = true;
    if (midStream) {
        // The window before the start is lost; it holds no bytes.
        origin = kWindow;
        window.base = origin;
        delivered = origin;
    }
    walkBit = firstBit;
    walkOut = window.end();
    historyStart = std::int64_t(midStream ? 0 : origin);
}

bool DamagedInflater::State::startDecoders() {
    zStarted = true;
    // With a start inside byte 0, startZlib() primes that byte's remaining bits, so zlib is fed
    // from byte 1.
    zNext = firstBit != 0 ? 1 : 0;
    if (!midStream)
        return startZlib(a, kPlaceholderA, {}, nullptr, nullptr, firstBit);
    // The text before a mid-stream start is wholly unknown, so both decoders get a full window of
    // placeholders. Setting lastDiffer to the origin keeps the pair running for at least one
    // window of output.
    dual = true;
    lastDiffer = origin;
    static const std::vector<std::uint8_t> allA(kWindow, kPlaceholderA);
    static const std::vector<std::uint8_t> allB(kWindow, kPlaceholderB);
    return startZlib(a, kPlaceholderA, allA, nullptr, nullptr, firstBit) &&
           startZlib(b, kPlaceholderB, allB, nullptr, nullptr, firstBit);
}

// Alternates decode() and walk() until neither can move. A search that needs more input breaks off
// too, and is taken up again on the next call.
void DamagedInflater::State::advance() {
    if (input.end() == 0) {
        // Nothing came at all.
        if (inputDone)
            cut();
        return;
    }
    if (!started)
        start();
    while (mode != Mode::Ended) {
        if (mode == Mode::Searching) {
            search();
            if (mode == Mode::Searching)
                break;
            continue;
        }
        const std::uint64_t walkedOut = walkOut;
        const std::uint64_t walkedBit = walkBit;
        const std::uint64_t made = window.end();
        decode();
        walk();
        if (mode == Mode::Decoding && produced() >= limits.maxOutput) {
            // A bomb: what it made up to the limit is handed on as it is.
            capped = true;
            usedEnd = zNext;
            mode = Mode::Ended;
            deliver(window.end());
            break;
        }
        if (holding() && produced() > kRepairMaxOutput)
            release();  // too much to hold back
        if (mode == Mode::Decoding) {
            // The last kHoldBack bytes stay behind even though walked, as damage found a little
            // later may still show them to be wrong.
            if (walkOut > kHoldBack)
                deliver(walkOut - kHoldBack);
            forget();
        }
        // Nothing moved in a whole round, so only more input, or finish(), can change anything.
        if (mode == Mode::Decoding && walkOut == walkedOut && walkBit == walkedBit &&
            window.end() == made)
            break;
    }
}

DamagedInflater::DamagedInflater(InflateSink& sink, InflateLimits limits, unsigned firstBit,
                                 bool midStream)
    : state_(std::make_unique<State>(sink, limits, firstBit, midStream)) {}

// Defined here because unique_ptr needs the complete State to destroy it, and the class's users
// see only its declaration.
DamagedInflater::~DamagedInflater() = default;

std::size_t DamagedInflater::feed(std::string_view data) {
    State& s = *state_;
    if (s.mode == State::Mode::Ended || data.empty())
        return 0;
    const std::uint64_t start = s.input.end();
    std::size_t at = 0;
    while (at < data.size() && s.mode != State::Mode::Ended) {
        // Slices double up to kMaxSlice, so a stream that fails early is given up after few bytes.
        const std::size_t n = std::min(data.size() - at, s.slice);
        s.append(data.substr(at, n));
        at += n;
        s.slice = std::min(s.slice * 2, kMaxSlice);
        s.advance();
    }
    std::size_t taken = at;
    // Counts just the bytes of this call that belong to the stream. If the call began at 1000 and
    // the stream ended at 1200, 200 are taken; if it proves to have ended before this call, none
    // are.
    if (s.mode == State::Mode::Ended)
        taken = s.usedEnd > start ? std::size_t(std::min<std::uint64_t>(s.usedEnd - start, at)) : 0;
    s.consumed += taken;
    if (s.holding())
        s.kept.resize(std::size_t(s.consumed));  // what lay past the stream's end is not its own
    return taken;
}

// Ends in two passes: the first lets zlib use the remaining input, the second treats output still
// missing as damage instead of waiting for it. Whatever is unfinished after that is a cut. The
// open run is closed first, so the walk and cut() see its true length.
void DamagedInflater::finish() {
    State& s = *state_;
    if (s.mode == State::Mode::Ended)
        return;
    s.inputDone = true;
    s.closeFill(s.input.end());
    s.advance();
    if (s.mode == State::Mode::Decoding) {
        // zlib has had all the input: the walk settles what it made.
        s.zDone = true;
        s.advance();
    }
    if (s.mode != State::Mode::Ended)
        s.cut();
}

void DamagedInflater::holdForChecksum() {
    State& s = *state_;
    // Has no effect once decoding has started, or for a stream begun in mid-stream or inside a
    // byte: the searches by checksum read the stream from its first bit.
    if (!s.started && !s.midStream && s.firstBit == 0)
        s.holdingBack = true;
}

void DamagedInflater::expectSize(std::uint64_t size) {
    state_->expectedSize = size;
}

void DamagedInflater::expectSizeAfter(SizeAfterStream sizeAfter) {
    state_->sizeAfter = std::move(sizeAfter);
}

void DamagedInflater::declaredStream() {
    state_->declared = true;
}

// Decoding may stop before the container's compressed size is reached. The bytes after that must
// be kept as well, because settle() repairs only when it has exactly that many.
void DamagedInflater::keepAfterEnd(std::string_view data) {
    State& s = *state_;
    if (s.mode == State::Mode::Ended)
        s.keep(data);
}

// The view points into the kept bytes and holds until the next call that changes them; after
// settle() nothing is kept.
std::string_view DamagedInflater::held() const {
    const State& s = *state_;
    return {reinterpret_cast<const char*>(s.kept.data()), s.kept.size()};
}

// Decides on the held output. If it does not match, the remedies run from the surest to the
// weakest: flips that satisfy the checksum, a closer second decoding, then output with its
// doubtful bytes marked unknown. The sink gets the result once, at the end.
void DamagedInflater::settle(const std::optional<StreamChecksum>& expected) {
    State& s = *state_;
    if (!s.holding())
        return;
    finish();
    // Decoding may have taken bytes past the stream's end.
    if (expected && expected->compressedSize <= s.kept.size())
        s.kept.resize(std::size_t(expected->compressedSize));
    // Output the cap cut short never matches: there is nothing to set right.
    if (expected && !s.capped && expected->compressedSize == s.kept.size() &&
        expected->size <= flate::kRepairMaxOutput && !s.matches(*expected)) {
        const flate::Checksum checksum{expected->crc32, expected->size};
        // A view of the kept bytes, not a copy: the flips applied to s.kept below are what
        // inflatesTo() reads through it. The bytes must not be resized while it is in use.
        const std::string_view stream(reinterpret_cast<const char*>(s.kept.data()), s.kept.size());
        std::vector<std::uint8_t> output;
        // A second, closer decoding does not search again what the first
        // one's search could not find: that search is most of the cost.
        flate::FoundFlips found;
        // Decoding may already have narrowed a flip to a few bits; choosing among those goes
        // before a search of the whole stream.
        if (!s.flipChoices.empty())
            found.bits = flate::chooseFlippedBits(stream, s.flipChoices, checksum);
        else if (!s.lookingCloser)
            found = flate::searchFlippedBits(stream, checksum);
        std::vector<std::uint64_t>& bits = found.bits;
        std::sort(bits.begin(), bits.end());
        for (const std::uint64_t bit : bits)
            s.kept[bit / 8] ^= std::uint8_t(1u << (bit % 8));
        if (!bits.empty() && flate::inflatesTo(stream, checksum, output)) {
            s.mend(bits, output, expected->compressedSize);
        } else if (s.whole) {
            if (!s.retryLookingCloser(*expected)) {
                s.checksumFailed = true;
                // Where a move shows, readings with moves set right that put
                // every copy in step tell more than leaving out the copies
                // across it: those before the first copy out of step are
                // not checked at all.
                if (const auto distrusted = flate::distrustCopiesAcrossMoves(stream)) {
                    if (found.inStep)
                        s.takeInStep(*found.inStep, expected->compressedSize);
                    else
                        s.takeDistrusted(*distrusted, expected->compressedSize);
                }
            }
        } else if (const auto agreed = flate::agreeOnFlipsAtFailure(stream, checksum)) {
            s.takeAgreed(*agreed, expected->compressedSize);
        }
    }
    // Comes last, because the window can be rewritten only until its output is handed on.
    s.release();
}

bool DamagedInflater::ended() const {
    return state_->mode == State::Mode::Ended;
}
bool DamagedInflater::whole() const {
    return state_->whole;
}
bool DamagedInflater::checksumFailed() const {
    return state_->checksumFailed;
}
bool DamagedInflater::capped() const {
    return state_->capped;
}
std::uint64_t DamagedInflater::consumed() const {
    return state_->consumed;
}
// Nonzero where the end was found to lie before bytes an earlier feed had reported as taken. After
// a first feed of 1000 bytes, an end then found at 900 gives 100, which the caller must go back
// by.
std::uint64_t DamagedInflater::takenPastEnd() const {
    const State& s = *state_;
    return s.mode == State::Mode::Ended && s.consumed > s.usedEnd ? s.consumed - s.usedEnd : 0;
}
std::uint64_t DamagedInflater::produced() const {
    return state_->produced();
}
const std::vector<InflateDamage>& DamagedInflater::damage() const {
    return state_->damage;
}
// Until decoding has ended, this is the end of the input given so far.
std::uint64_t DamagedInflater::usedEnd() const {
    return state_->mode == State::Mode::Ended ? state_->usedEnd : state_->input.end();
}

}  // namespace glimwick::recovery
