#include "recovery/DamagedInflater.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "recovery/BlockHeader.h"
#include "recovery/BlockStartSearch.h"
#include "recovery/BlockWalk.h"
#include "recovery/ResumeFit.h"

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

#ifdef GLIMWICK_INFLATE_TRACE
#include <cstdio>
#define TRACE(...) std::fprintf(stderr, __VA_ARGS__)
#else
#define TRACE(...) ((void)0)
#endif

namespace glimwick::recovery {
namespace {

using namespace flate;

constexpr int kRawDeflate = -15;
constexpr std::size_t kFirstSlice = 256;  // garbage mostly fails within the first bytes
constexpr std::size_t kMaxSlice = 64 * 1024;
constexpr std::uint64_t kAhead = 64 * 1024;         // output zlib may produce ahead of the walk
constexpr std::uint64_t kHoldBack = 64 * 1024;      // checked output kept back for late damage
constexpr std::size_t kRingSize = 4096;             // symbols remembered to place damage
constexpr std::size_t kVerifySymbols = 4096;        // symbols a candidate's fit is judged on
constexpr std::size_t kCandidateSymbols = 1 << 16;  // symbols walked to see a block's end
constexpr std::uint64_t kTrialOutput = 64 * 1024;
constexpr std::uint64_t kLookAhead = 16 * 1024;  // input wanted past a resume point
constexpr std::uint64_t kSearchSpan = 128 * 1024;
constexpr std::uint64_t kTrustOutput = 1024;
constexpr std::size_t kFillRun = 16;      // 0x00 or 0xff bytes in a row: a wiped stretch
constexpr std::size_t kTrustedFill = 64;  // long enough to tell damage from garbage input
constexpr std::size_t kStoredFill =
    64;  // in stored data, a wiped stretch rather than the data's own
constexpr unsigned kSilentChecks = 64;
constexpr unsigned kSilentViolations = 4;
constexpr int kSilentScore = 48;
constexpr std::int64_t kShiftRange = 2048;
constexpr std::uint64_t kLookBack = 16 * 1024;
constexpr std::uint64_t kSilentLookBack = 60 * 1024;  // copies can land out of step long after
constexpr std::size_t kSymbolsBeforeFailure = 16;
constexpr std::uint64_t kRepairBefore = 2048;  // output searched before the fit's damage start
constexpr std::size_t kMaxMends = 64;
constexpr std::uint8_t kPlaceholderA = 0x00;
constexpr std::uint8_t kPlaceholderB = 0xff;

bool hasZeroByte(std::uint64_t w) {
    return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
}

class RawInflate {
public:
    RawInflate() = default;
    ~RawInflate() { close(); }
    RawInflate(const RawInflate&) = delete;
    RawInflate& operator=(const RawInflate&) = delete;

    bool restart() {
        if (open_)
            return inflateReset(&zs_) == Z_OK;
        open_ = inflateInit2(&zs_, kRawDeflate) == Z_OK;
        return open_;
    }
    void close() {
        if (open_)
            inflateEnd(&zs_);
        open_ = false;
    }
    z_stream& z() { return zs_; }

private:
    z_stream zs_{};
    bool open_ = false;
};

struct Input {
    std::vector<std::uint8_t> bytes;
    std::uint64_t base = 0;

    std::uint64_t end() const { return base + bytes.size(); }
    BitSpan span() const { return {bytes.data(), bytes.size(), base}; }
    std::uint8_t* at(std::uint64_t offset) { return bytes.data() + (offset - base); }
    void append(std::string_view data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void dropBefore(std::uint64_t offset) {
        if (offset <= base || offset - base < bytes.size() / 2 || offset - base < 64 * 1024)
            return;
        bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(offset - base));
        base = offset;
    }
};

struct Window {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> lost;
    std::uint64_t base = 0;

    std::uint64_t end() const { return base + bytes.size(); }
    History history() const { return {bytes.data(), lost.data(), base, end()}; }
    std::uint8_t at(std::uint64_t pos) const { return bytes[pos - base]; }
    bool known(std::uint64_t pos) const { return pos >= base && pos < end() && !lost[pos - base]; }
    std::uint8_t* grow(std::size_t n) {
        bytes.resize(bytes.size() + n);
        lost.resize(lost.size() + n, 0);
        return bytes.data() + bytes.size() - n;
    }
    void shrink(std::size_t n) {
        bytes.resize(bytes.size() - n);
        lost.resize(lost.size() - n);
    }
    void truncate(std::uint64_t pos) {
        if (pos < end()) {
            bytes.resize(pos - base);
            lost.resize(pos - base);
        }
    }
    void appendLost(std::uint64_t n) {
        bytes.resize(bytes.size() + n, kPlaceholderA);
        lost.resize(lost.size() + n, 1);
    }
    void dropBefore(std::uint64_t pos) {
        if (pos <= base || pos - base < 128 * 1024)
            return;
        const auto n = std::ptrdiff_t(pos - base);
        bytes.erase(bytes.begin(), bytes.begin() + n);
        lost.erase(lost.begin(), lost.begin() + n);
        base = pos;
    }
};

// A block the walk has read the header of.
struct Block {
    BlockHeader header;
    BlockCodes codes;
    std::vector<std::uint8_t> headerBytes;  // from the byte of its first bit on
    std::uint32_t id = 0;
    const BlockCodes& decoding() const { return codesOf(header, codes); }
};

struct Walked {
    std::uint64_t bit = 0;
    std::uint64_t out = 0;
    std::uint32_t block = 0;
    Symbol symbol;
};

// Damage being dealt with: what is known of where it lies.
struct Damage {
    enum class Kind { Fill, Broken, Silent };
    Kind kind = Kind::Broken;
    std::uint64_t firstBit = 0;  // input bit where it starts, as far as known
    std::uint64_t afterBit = 0;  // first input bit past it
    std::uint64_t damageMin = 0;
    std::uint64_t damageMax = 0;  // the window's text is good before one of these
    std::uint64_t lastGood = 0;   // a guess where, in that range, when nothing tells better
    std::uint64_t lostEstimate = 0;
    const Block* inside = nullptr;  // codes the data after it may still decode with
    bool insideTried = false;
    std::uint64_t scanFrom = 0;
    bool pairsReady = false;
    // Silent damage: the copy the walk found out of step at.
    std::uint64_t stepBit = 0;
    std::uint64_t stepOut = 0;
    std::uint64_t stepIndex = 0;
};

struct FillRun {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

}  // namespace

struct DamagedInflater::State {
    enum class Mode { Decoding, Searching, Ended };
    enum class WalkAt { Header, Huffman, Stored };

    InflateSink& sink;
    InflateLimits limits;
    bool midStream;
    unsigned firstBit;

    Mode mode = Mode::Decoding;
    bool inputDone = false;
    bool whole = false;
    bool capped = false;
    std::size_t slice = kFirstSlice;
    std::uint64_t consumed = 0;
    std::uint64_t usedEnd = 0;
    std::vector<InflateDamage> damage;

    Input input;
    Window window;
    std::uint64_t origin = 0;  // window position of the stream's first output byte
    std::uint64_t delivered = 0;

    RawInflate a;
    RawInflate b;  // runs beside `a` while output may come from lost bytes
    RawInflate trialA;
    RawInflate trialB;
    bool started = false;
    bool zStarted = false;
    bool dual = false;
    bool zDone = false;  // zlib stopped: the stream's end, or an error
    std::uint64_t zNext = 0;
    std::uint64_t lastDiffer = 0;
    std::vector<std::uint8_t> scratch;

    WalkAt walkAt = WalkAt::Header;
    std::uint64_t walkBit = 0;
    std::uint64_t walkOut = 0;
    std::int64_t historyStart = 0;  // the lowest output position a copy may read
    std::array<Block, 2> blocks;
    int current = 0;
    std::uint32_t blockIds = 0;
    unsigned headers = 0;
    unsigned dynamicHeaders = 0;
    unsigned blocksEnded = 0;
    std::uint64_t storedLeft = 0;

    std::vector<Walked> ring;
    std::uint64_t walked = 0;  // symbols ever put in the ring

    std::uint64_t recentChecks = 0;  // the last copies' checks, one bit each: 1 = not maximal
    std::uint64_t recentCount = 0;
    std::uint64_t checks = 0;
    std::uint64_t violations = 0;

    std::vector<FillRun> fills;
    std::uint64_t fillScanned = 0;
    std::uint64_t fillOpen = 0;  // where the run of fillValue bytes being scanned starts
    int fillValue = -1;
    std::optional<FillRun> entered;  // the run the walk is in
    std::uint64_t enteredOut = 0;
    std::uint64_t enteredBit = 0;
    std::uint32_t enteredBlock = 0;  // the block whose data the run wiped
    bool onlyLongestCopies = true;   // every symbol read inside the run so far
    Block found;                     // a block the search found, while it is judged

    Damage pending;
    PairSet pairs;

    State(InflateSink& s, InflateLimits l, unsigned first, bool mid)
        : sink(s), limits(l), midStream(mid), firstBit(first & 7) {}

    // ---- input ----

    void append(std::string_view data) {
        input.append(data);
        scanFills();
    }

    void scanFills() {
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
    void closeFill(std::uint64_t end) {
        if (fillValue >= 0 && end - fillOpen >= kFillRun) {
            fills.push_back({fillOpen, end});
            TRACE("fill %lu..%lu (walk at bit %lu)\n", fillOpen, end, walkBit);
        }
        fillValue = -1;
    }
    // The first run that ends after `bit`.
    const FillRun* fillAhead(std::uint64_t bit) {
        while (!fills.empty() && fills.front().end * 8 <= bit)
            fills.erase(fills.begin());
        return fills.empty() ? nullptr : &fills.front();
    }
    // Whether the walk is about to reach a run still going on at the input's end.
    // (However short it is yet: the next input may make it a wiped stretch.)
    bool openFillAhead(std::uint64_t bit) const {
        return fillValue >= 0 && fillOpen * 8 < bit + 64;
    }

    // ---- output ----

    std::uint64_t produced() const { return window.end() - origin; }

    void deliver(std::uint64_t upTo) {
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
                n = next ? std::size_t(static_cast<const std::uint8_t*>(next) -
                                       (window.lost.data() + i))
                         : limit - i;
                sink.bytes(std::string_view(reinterpret_cast<const char*>(&window.bytes[i]), n));
            }
            delivered += n;
        }
    }

    // Trims what no search can need any more.
    void forget() {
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

    // ---- zlib ----

    bool startZlib(RawInflate& z, std::uint8_t placeholder, const std::vector<std::uint8_t>& dict,
                   const std::vector<std::uint8_t>* dictLost, const Block* replay,
                   std::uint64_t bit, const std::uint8_t* byteOfBit = nullptr) {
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
            const int rc = inflate(&zs, Z_TREES);
            if (rc != Z_OK || (zs.data_type & 256) == 0)
                return false;
            inflatePrime(&zs, -1, 0);
        }
        const unsigned skip = unsigned(bit & 7);
        if (skip != 0)
            inflatePrime(&zs, int(8 - skip), (byteOfBit ? *byteOfBit : *input.at(bit / 8)) >> skip);
        return true;
    }

    void decode() {
        while (zStarted && !zDone && zNext < input.end() && window.end() < walkOut + kAhead) {
            if (produced() >= limits.maxOutput)
                return;
            const std::size_t room = std::size_t(std::min<std::uint64_t>(
                {std::uint64_t(kMaxSlice), limits.maxOutput - produced(),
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
                        lastDiffer = window.end() - room + i + 1;
                    }
                }
            }
            window.shrink(room - made);
            zNext += used;
            if (rc == Z_STREAM_END || rc == Z_DATA_ERROR || rc == Z_NEED_DICT ||
                rc == Z_MEM_ERROR || rcb == Z_DATA_ERROR || rcb == Z_MEM_ERROR) {
                zDone = true;
                return;
            }
            if (made == 0 && used == 0)
                return;
        }
        if (dual && window.end() >= lastDiffer + kWindow) {
            // Both windows hold the same bytes now: nothing lost is reachable.
            dual = false;
            b.close();
        }
    }

    // ---- the walk ----

    void remember(const Symbol& s) {
        const Walked w{walkBit, walkOut, blocks[current].id, s};
        if (ring.size() < kRingSize && ring.size() == walked % kRingSize)
            ring.push_back(w);
        else
            ring[walked % kRingSize] = w;
        ++walked;
    }
    const Walked* ringAt(std::uint64_t index) const {
        if (index >= walked || walked - index > kRingSize)
            return nullptr;
        return &ring[index % kRingSize];
    }
    const Block* blockWithId(std::uint32_t id) const {
        for (const Block& b : blocks) {
            if (b.id == id && id != 0)
                return &b;
        }
        return nullptr;
    }

    // Whether what decoded so far is a real stream rather than garbage that
    // happened to decode a little: searching after damage costs, and a file
    // of random bytes holds many would-be streams. A dynamic header is rare
    // by chance; random bits read as fixed-code data make copies that could
    // have gone on, an encoder's do not.
    bool trusted() const {
        const bool made = walkOut - origin >= kTrustOutput || blocksEnded > 0;
        return (dynamicHeaders > 0 && made) || (checks >= 64 && copiesLookMaximal());
    }

    // A copy that could have gone on is one an encoder like zlib's never
    // makes; several close together mean copies landing out of step.
    bool checkCopy(const Symbol& s) {
        if (s.length >= kMaxMatch || entered)
            return false;
        const std::uint64_t after = walkOut + s.length;
        const std::uint64_t from = after - s.distance;
        if (from < window.base || !window.known(after) || !window.known(from))
            return false;
        const bool violated = window.at(after) == window.at(from);
        ++checks;
        violations += violated;
        recentChecks = (recentChecks << 1) | (violated ? 1 : 0);
        recentCount = std::min<std::uint64_t>(recentCount + 1, kSilentChecks);
        // Where copies are not maximal anyway, this tells nothing.
        const bool encoderMaximal = violations * 200 <= checks + 200;
        return violated && encoderMaximal &&
               unsigned(std::popcount(recentChecks)) >= kSilentViolations;
    }
    bool copiesLookMaximal() const { return violations * 200 <= checks + 200; }

    void walk() {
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
                    if (zDone)
                        broken(walkBit, false);
                    return;
                }
                // Up to a run of zeros still going on: it may be a wiped stretch.
                if (!inputDone && fillValue >= 0 && fillOpen >= walkBit / 8)
                    n = std::min(n, fillOpen - walkBit / 8);
                if (n == 0)
                    return;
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

    // The common case, kept tight: symbols far from the input's end, from
    // wiped stretches and from the end of zlib's output. Anything else is
    // left to walkSymbol.
    void walkRun() {
        if (entered)
            return;
        std::uint64_t limit = input.end() * 8;
        if (const FillRun* fill = fillAhead(walkBit))
            limit = std::min(limit, fill->start * 8);
        if (fillValue >= 0)
            limit = std::min(limit, fillOpen * 8);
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
            if (walkOut + makes >= outEnd)
                return;
            bool outOfStep = false;
            if (s.kind == Symbol::Kind::Copy) {
                if (std::int64_t(s.distance) > std::int64_t(walkOut) - historyStart)
                    return;
                outOfStep = checkCopy(s);
            }
            remember(s);
            walkBit += s.bits;
            walkOut += makes;
            if (outOfStep) {
                silent();
                return;
            }
        }
    }

    bool readHeader(const BitSpan& in) {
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
        next.headerBytes.assign(input.at(first), input.at(first) + (last - first));
        next.id = ++blockIds;
        if (!zStarted && !startDecoders()) {
            mode = Mode::Ended;
            return false;
        }
        current = 1 - current;
        ++headers;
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
        return mode == Mode::Decoding;
    }

    void endBlock() {
        TRACE("block end at bit %lu out %lu final %d checks %lu violations %lu\n", walkBit, walkOut,
              int(blocks[current].header.final), checks, violations);
        ++blocksEnded;
        if (blocks[current].header.final) {
            finishWhole();
            return;
        }
        walkAt = WalkAt::Header;
    }

    bool walkSymbol(const BitSpan& in) {
        const Block& block = blocks[current];
        Symbol s;
        const Step step = decodeSymbol(in, walkBit, block.decoding(), s);
        const unsigned reads = step == Step::Ok ? s.bits : 1;
        if (!entered) {
            if (const FillRun* fill = fillAhead(walkBit);
                fill && walkBit + reads > fill->start * 8) {
                entered = *fill;
                enteredOut = walkOut;
                enteredBit = walkBit;
                enteredBlock = blocks[current].id;
                onlyLongestCopies = true;
            } else if (!inputDone && openFillAhead(walkBit + reads)) {
                return false;  // how far the wiped stretch goes is not known yet
            }
        }
        if (entered && walkBit >= entered->end * 8) {
            // Through the run. An encoder makes such bits only for a long run
            // of equal bytes, with copies of the longest length.
            const FillRun fill = *entered;
            TRACE("through fill %lu..%lu: only longest copies %d, out %lu\n", fill.start, fill.end,
                  int(onlyLongestCopies), walkOut - enteredOut);
            if (!onlyLongestCopies) {
                wiped(fill);
                return false;
            }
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
        if (walkOut + makes > window.end()) {
            if (zDone)
                broken(walkBit, false);
            return false;
        }
        if (entered && walkBit >= entered->start * 8 && walkBit + s.bits <= entered->end * 8 &&
            (s.kind != Symbol::Kind::Copy || s.length != kMaxMatch))
            onlyLongestCopies = false;
        bool outOfStep = false;
        if (s.kind == Symbol::Kind::Copy) {
            if (walkOut + makes >= window.end() && !zDone)
                return false;  // the byte after the copy is not there yet
            outOfStep = checkCopy(s);
        }
        remember(s);
        walkBit += s.bits;
        walkOut += makes;
        if (s.kind == Symbol::Kind::End)
            endBlock();
        if (outOfStep && mode == Mode::Decoding)
            silent();
        return mode == Mode::Decoding;
    }

    // Stored data is copied as it is: zeros wiped over it would pass for
    // the data's own bytes. Marks them lost instead.
    void markWipedStored(std::uint64_t first, std::uint64_t count) {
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

    // ---- damage ----

    void beginSearch(Damage d) {
        TRACE("damage kind %d firstBit %lu afterBit %lu out %lu..%lu lastGood %lu walkOut %lu\n",
              int(d.kind), d.firstBit, d.afterBit, d.damageMin, d.damageMax, d.lastGood, walkOut);
        pending = d;
        pending.pairsReady = false;
        pending.insideTried = pending.inside == nullptr;
        pending.scanFrom = d.afterBit;
        mode = Mode::Searching;
    }

    void wiped(const FillRun fill) {
        Damage d;
        d.kind = Damage::Kind::Fill;
        const bool walkedIn = entered.has_value();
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

    // Decoding failed at `bit`: in a header, or in a block's data.
    void broken(std::uint64_t bit, bool inHeader) {
        // A wiped stretch still going on at the input's end: wait to see it all.
        if (!inputDone && openFillAhead(bit))
            return;
        // Decoding fails where a wiped stretch was walked into, or right after it.
        if (entered) {
            wiped(*entered);
            return;
        }
        for (const FillRun& fill : fills) {
            if (fill.start * 8 <= bit + 64 && fill.end * 8 + 64 >= bit) {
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

    void silent() {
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
        d.damageMin = std::max({delivered, w->out > kSilentLookBack ? w->out - kSilentLookBack : 0,
                                window.base + kWindow});
        d.damageMin = std::min(d.damageMin, w->out);
        d.lastGood = d.damageMax;
        d.inside = block;
        beginSearch(d);
        pending.insideTried = true;
    }

    // The input ends inside the stream: what the walk has checked is good.
    void cut() {
        window.truncate(std::max(walkOut, delivered));
        InflateDamage d;
        d.damagedAt = input.end();
        d.outputAt = produced();
        damage.push_back(d);
        usedEnd = input.end();
        mode = Mode::Ended;
        deliver(window.end());
    }

    void giveUp(const Damage& d) {
        TRACE("give up: kind %d firstBit %lu scanFrom %lu\n", int(d.kind), d.firstBit, d.scanFrom);
        InflateDamage record;
        record.damagedAt = d.firstBit / 8;
        record.outputAt = std::max(delivered, d.lastGood) - origin;
        damage.push_back(record);
        usedEnd = d.firstBit / 8;
        mode = Mode::Ended;
        deliver(std::max(delivered, d.lastGood));
        window.truncate(delivered);  // what followed was garbage
    }

    void finishWhole() {
        whole = damage.empty() && !capped;
        usedEnd = (walkBit + 7) / 8;
        mode = Mode::Ended;
        deliver(window.end());
    }

    // ---- the search ----

    void preparePairs() {
        if (pending.pairsReady)
            return;
        pairs.clear();
        const std::uint64_t to = pending.damageMin;
        pairs.add(window.history(), to > kWindow ? to - kWindow : 0, to);
        pending.pairsReady = true;
    }

    bool haveLookAhead(std::uint64_t bit) const {
        return inputDone || input.end() >= bit / 8 + kLookAhead;
    }

    // Output positions the resumed output may take.
    FitRange fitRange(std::uint64_t after) const {
        FitRange r;
        r.damageMin = pending.damageMin;
        r.damageMax = pending.damageMax;
        r.resumeMin = std::max<std::int64_t>(std::int64_t(after) - kShiftRange,
                                             std::int64_t(pending.damageMax));
        r.resumeMax = after + kWindow + kShiftRange;
        return r;
    }

    void search() {
        while (mode == Mode::Searching) {
            const std::uint64_t before = pending.scanFrom;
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

    void settleSilent() {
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
            walkStream(in, chain.bit, &block.header, &block.decoding(), kVerifySymbols,
                       kVerifySymbols, walk);
            FitRange range;
            range.damageMin = pending.damageMin;
            range.damageMax = std::min(pending.damageMax, near);
            range.resumeMin = std::max<std::int64_t>(std::int64_t(near) - kShiftRange,
                                                     std::int64_t(range.damageMin));
            range.resumeMax = near + kShiftRange;
            const Fit fit = fitWalk(walk.symbols, window.history(), pairs, range, true);
            if (fit.fits && fit.score > best.score) {
                best = fit;
                bestBit = chain.bit;
                bestNear = near;
                inStep = before->bit == chain.bit;
            }
        }
        TRACE("silent check at %lu: fit %d score %d runner %d at %lu (near %lu) damage %lu\n",
              bestBit, int(best.fits), best.score, best.runnerUp, best.resumeAt, bestNear,
              best.damageStart);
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
            walkStream(in, bestBit, &block.header, &block.decoding(), kVerifySymbols,
                       kVerifySymbols, walk);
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

    // The last remembered symbol of `block` starting at or before `bit`.
    const Walked* ringAtOrBefore(std::uint64_t bit, std::uint32_t block) const {
        const std::uint64_t oldest = walked > kRingSize ? walked - kRingSize : 0;
        for (std::uint64_t i = walked; i > oldest; --i) {
            const Walked* w = ringAt(i - 1);
            if (w->bit <= bit)
                return w->block == block ? w : nullptr;
        }
        return nullptr;
    }

    // Scattered flips damage one bit at a time. Where setting one bit right
    // makes the walk from a symbol before it land on `resumeBit` having made
    // exactly the output that lies between (as the fit found it), and no
    // other bit does, that bit was the damage: it is set right and decoding
    // goes on from before it as if nothing had happened.
    // Where it cannot tell which bit, it still tells where the damage starts:
    // `damageStart` is moved back to there.
    bool repairFlip(const Block& block, std::uint64_t resumeBit, std::uint64_t resumeOut,
                    std::uint64_t& damageStart) {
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
        TRACE("repair: from %lu to %lu\n", low ? low->bit : 0, resumeBit);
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
            TRACE("  mend: bit %lu from %lu (out %lu) clean %d\n", m.bit, m.from->bit, m.from->out,
                  int(cleanly));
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
        damage.back().skippedBytes = 0;
        return true;
    }

    // Decodes the mended stretch with zlib and checks that every copy in it
    // stops where matching stops.
    bool mendsCleanly(const Block& block, const Walked* from, std::uint64_t resumeBit,
                      std::uint64_t resumeOut, const std::vector<std::uint8_t>& bytes,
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

    // Whether decoding from `bit` lands on `target` having made exactly `output` bytes.
    static bool walksTo(const BitSpan& in, std::uint64_t bit, std::uint64_t target,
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

    std::uint64_t firstBitAtOrAfter(std::uint64_t out) const {
        const std::uint64_t oldest = walked > kRingSize ? walked - kRingSize : 0;
        for (std::uint64_t i = walked; i > oldest; --i) {
            const Walked* w = ringAt(i - 1);
            if (w->out < out)
                return w->bit;
        }
        return pending.firstBit;
    }

    bool tryInside() {
        const Block* block = pending.inside;
        if (!block || block->header.type == BlockHeader::Type::Stored)
            return false;
        return tryChains(*block, pending.afterBit);
    }

    // Goes on inside `block` at the best of the symbol chains from `from`.
    bool tryChains(const Block& block, std::uint64_t from) {
        const BitSpan in = input.span();
        Candidate best;
        for (const SymbolChain& chain : symbolChains(in, from, block.decoding())) {
            TRACE("chain from %lu: %lu (%u walks)\n", from, chain.bit, chain.walks);
            StreamWalk walk;
            walkStream(in, chain.bit, &block.header, &block.decoding(), kCandidateSymbols,
                       kVerifySymbols, walk);
            const BlockVerdict verdict = verdictOf(walk, inputDone);
            if (verdict == BlockVerdict::False)
                continue;
            // A wiped stretch may have hidden the block's end: the data after
            // it may be the next block's, read with codes alike enough to
            // keep in step. Only what they decode to can tell.
            const bool structural =
                verdict == BlockVerdict::Real &&
                !(pending.kind == Damage::Kind::Fill && &block == pending.inside);
            Candidate c = assess(&block, chain.bit, walk, structural, true);
            c.walks = chain.walks;
            if (c.betterThan(best))
                best = c;
        }
        if (!best.acceptable())
            return false;
        take(best);
        return true;
    }

    // Looks for the next block; false when it must wait for input.
    bool scanNext() {
        const BitSpan in = input.span();
        const std::uint64_t limit = pending.afterBit + kSearchSpan * 8;
        const std::uint64_t available =
            inputDone ? in.endBit()
                      : (in.endBit() > kLookAhead * 8 ? in.endBit() - kLookAhead * 8 : 0);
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
            const BlockVerdict verdict =
                judgeBlock(in, header, inputDone, kCandidateSymbols, kVerifySymbols, walk);
            if (verdict == BlockVerdict::NeedMore && *bit + 8 * kLookAhead > in.endBit()) {
                pending.scanFrom = *bit;
                return false;
            }
            pending.scanFrom = *bit + 1;
            TRACE("scan candidate %lu type %d verdict %d stop %d walked %zu headers %u\n", *bit,
                  int(header.type), int(verdict), int(walk.stop), walk.walked, walk.headers);
            if (verdict == BlockVerdict::False)
                continue;
            if (header.type == BlockHeader::Type::Fixed) {
                // Any two bits make a fixed-code header, and fixed-code data
                // read from a wrong bit falls into step after a few symbols:
                // go on from where it surely is in step, as inside a block.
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

    bool acceptFixed(std::uint64_t bit, const BlockHeader& header) {
        found.header = header;
        found.headerBytes.assign(input.at(bit / 8), input.at((header.end + 7) / 8));
        found.id = ++blockIds;
        return tryChains(found, header.end);
    }

    // A place to go on from, and what speaks for it.
    struct Candidate {
        const Block* block = nullptr;
        std::uint64_t bit = 0;
        bool insideBlock = false;
        bool structural = false;  // the walk read on past a block's end into another block
        bool valid = false;
        Fit fit;
        unsigned violations = 0;
        unsigned checks = 0;
        bool telling = false;
        std::uint64_t damageStart = 0;
        std::uint64_t lost = 0;

        bool alike() const { return telling && checks >= 24 && violations * 50 <= checks; }
        bool foreign() const { return telling && checks >= 24 && violations * 20 > checks; }
        bool literalsForeign = false;  // data of few copies whose byte pairs the text lacks

        bool acceptable() const {
            return valid && !foreign() && !literalsForeign && (fit.fits || structural || alike());
        }
        int strength() const {
            return !acceptable() ? 0 : fit.fits ? 3 + fit.score : alike() ? 2 : 1;
        }
        unsigned walks = 0;  // how many starts fell into step with it
        bool betterThan(const Candidate& other) const {
            return strength() > other.strength() ||
                   (strength() == other.strength() && walks > other.walks);
        }
    };

    Candidate assess(const Block* inside, std::uint64_t bit, const StreamWalk& walk,
                     bool structural, bool insideBlock) {
        preparePairs();
        Candidate c;
        c.block = inside;
        c.bit = bit;
        c.insideBlock = insideBlock;
        c.structural = structural;
        c.valid = true;
        c.fit = fitWalk(walk.symbols, window.history(), pairs, fitRange(pending.damageMax),
                        copiesLookMaximal());
        c.damageStart = c.fit.fits ? c.fit.damageStart : pending.lastGood;
        c.lost = c.fit.fits ? c.fit.resumeAt - c.fit.damageStart : pending.lostEstimate;
        const Trial trial = tryDecoding(insideBlock ? inside : nullptr, bit, c.damageStart, c.lost,
                                        c.fit.fits, walk);
        c.checks = trial.checks;
        c.violations = trial.violations;
        c.telling = trial.telling;
        // With hardly any copies to check, the wrong codes (a block whose
        // header was lost, read with the one before's) show in the literals.
        std::size_t copies = 0;
        for (const WalkedSymbol& w : walk.symbols)
            copies += w.symbol.kind == Symbol::Kind::Copy;
        if (copies * 8 < walk.symbols.size() && pairs.telling()) {
            const Likeness likeness = likenessOf(walk.symbols, pairs);
            c.literalsForeign = likeness.pairs >= 32 && likeness.found * 5 < likeness.pairs * 4;
        }
        TRACE(
            "candidate bit %lu inside %d structural %d fit %d score %d runner %d at %lu damage "
            "%lu trial %u/%u\n",
            bit, int(insideBlock), int(structural), int(c.fit.fits), c.fit.score, c.fit.runnerUp,
            c.fit.resumeAt, c.fit.damageStart, trial.violations, trial.checks);
        return c;
    }

    void take(const Candidate& c) {
        resume(c.block, c.bit, c.damageStart, c.lost, c.insideBlock, c.fit.fits);
    }

    // What zlib makes of a candidate: its copies, where both ends are
    // known, must stop where matching stops, as the stream's own did.
    struct Trial {
        unsigned checks = 0;
        unsigned violations = 0;
        bool telling = false;
    };

    Trial tryDecoding(const Block* replay, std::uint64_t bit, std::uint64_t damageStart,
                      std::uint64_t lost, bool countKnown, const StreamWalk& walk) {
        Trial trial;
        trial.telling = copiesLookMaximal() && checks >= 64;
        if (!trial.telling)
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
            if (!startZlib(z, pass == 0 ? kPlaceholderA : kPlaceholderB, dict, &dictLost, replay,
                           bit))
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

    // The window decoding resumes with: the text before the damage, then
    // `lost` bytes of unknown value (all unknown when the count is not known).
    void windowBefore(std::uint64_t damageStart, std::uint64_t lost, bool countKnown,
                      std::vector<std::uint8_t>& dict, std::vector<std::uint8_t>& dictLost) const {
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

    // Goes on decoding from `bit`: inside `block` (its header replayed), or
    // at a block header there. The window's text before `damageStart` is
    // kept; `lost` bytes of unknown value follow it.
    void resume(const Block* block, std::uint64_t bit, std::uint64_t damageStart,
                std::uint64_t lost, bool insideBlock, bool countKnown = true) {
        TRACE("resume at bit %lu inside %d damageStart %lu lost %lu countKnown %d\n", bit,
              int(insideBlock), damageStart, lost, int(countKnown));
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

    // ---- driving ----

    // The walk reads the first header before zlib is set up: most would-be
    // streams in garbage end there, and cost next to nothing.
    void start() {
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

    bool startDecoders() {
        zStarted = true;
        zNext = firstBit != 0 ? 1 : 0;
        if (!midStream)
            return startZlib(a, kPlaceholderA, {}, nullptr, nullptr, firstBit);
        dual = true;
        lastDiffer = origin;
        static const std::vector<std::uint8_t> allA(kWindow, kPlaceholderA);
        static const std::vector<std::uint8_t> allB(kWindow, kPlaceholderB);
        return startZlib(a, kPlaceholderA, allA, nullptr, nullptr, firstBit) &&
               startZlib(b, kPlaceholderB, allB, nullptr, nullptr, firstBit);
    }

    void advance() {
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
            if (mode == Mode::Decoding) {
                if (walkOut > kHoldBack)
                    deliver(walkOut - kHoldBack);
                forget();
            }
            if (mode == Mode::Decoding && walkOut == walkedOut && walkBit == walkedBit &&
                window.end() == made)
                break;
        }
    }
};

DamagedInflater::DamagedInflater(InflateSink& sink, InflateLimits limits, unsigned firstBit,
                                 bool midStream)
    : state_(std::make_unique<State>(sink, limits, firstBit, midStream)) {}

DamagedInflater::~DamagedInflater() = default;

std::size_t DamagedInflater::feed(std::string_view data) {
    State& s = *state_;
    if (s.mode == State::Mode::Ended || data.empty())
        return 0;
    const std::uint64_t start = s.input.end();
    std::size_t at = 0;
    while (at < data.size() && s.mode != State::Mode::Ended) {
        const std::size_t n = std::min(data.size() - at, s.slice);
        s.append(data.substr(at, n));
        at += n;
        s.slice = std::min(s.slice * 2, kMaxSlice);
        s.advance();
    }
    std::size_t taken = at;
    if (s.mode == State::Mode::Ended)
        taken = s.usedEnd > start ? std::size_t(std::min<std::uint64_t>(s.usedEnd - start, at)) : 0;
    s.consumed += taken;
    return taken;
}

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

bool DamagedInflater::ended() const {
    return state_->mode == State::Mode::Ended;
}
bool DamagedInflater::whole() const {
    return state_->whole;
}
bool DamagedInflater::capped() const {
    return state_->capped;
}
std::uint64_t DamagedInflater::consumed() const {
    return state_->consumed;
}
std::uint64_t DamagedInflater::produced() const {
    return state_->produced();
}
const std::vector<InflateDamage>& DamagedInflater::damage() const {
    return state_->damage;
}
std::uint64_t DamagedInflater::usedEnd() const {
    return state_->mode == State::Mode::Ended ? state_->usedEnd : state_->input.end();
}

}  // namespace glimwick::recovery
