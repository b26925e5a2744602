#pragma once

// Inside DamagedInflater: its state, shared by DamagedInflater.cpp (zlib and
// the walk that checks what it makes) and DamagedInflaterSearch.cpp (after
// damage: where decoding goes on). Not for use elsewhere.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "recovery/BlockHeader.h"
#include "recovery/BlockWalk.h"
#include "recovery/ChecksumRepair.h"
#include "recovery/DamagedInflater.h"
#include "recovery/DeflateCode.h"
#include "recovery/ResumeFit.h"

namespace glimwick::recovery {
namespace inflating {

using namespace flate;

inline constexpr int kRawDeflate = -15;
// Garbage mostly fails within its first bytes: input is taken in slices
// growing from this.
inline constexpr std::size_t kFirstSlice = 256;
inline constexpr std::size_t kMaxSlice = 64 * 1024;
// Output zlib may make ahead of the walk that checks it, and checked output
// kept back from the sink in case damage shows later.
inline constexpr std::uint64_t kAhead = 64 * 1024;
inline constexpr std::uint64_t kHoldBack = 64 * 1024;
// Symbols remembered to place damage found late.
inline constexpr std::size_t kRingSize = 4096;
// Symbols a place to go on from is judged on, and walked to see a block's end.
inline constexpr std::size_t kVerifySymbols = 4096;
inline constexpr std::size_t kCandidateSymbols = 1 << 16;
inline constexpr std::uint64_t kTrialOutput = 64 * 1024;
// Input wanted past a place to go on from before it is judged, and input
// searched for the next block.
inline constexpr std::uint64_t kLookAhead = 16 * 1024;
inline constexpr std::uint64_t kSearchSpan = 128 * 1024;
inline constexpr unsigned kFixedTries = 256;  // fixed-code headers a search tries at most
// Symbols a search walks judging fixed-code headers, at most; and how far a
// walk from one goes on before those from the bits after it are its own.
inline constexpr std::uint64_t kFixedWalk = std::uint64_t(8) << 20;
inline constexpr std::size_t kFixedInStep = 64;
inline constexpr std::uint64_t kTrustOutput = 1024;
// 0x00 or 0xff bytes in a row: a wiped stretch; long enough to tell damage
// from garbage input; in stored data, long enough not to be the data's own.
inline constexpr std::size_t kFillRun = 16;
inline constexpr std::size_t kTrustedFill = 64;
inline constexpr std::size_t kStoredFill = 64;
// Zero (or 0xff) bytes at a cut end that the codes before them are not taken from.
inline constexpr std::size_t kCutFill = 4;
// Copies out of step: how many among how many recent ones raise suspicion,
// and how well going on with a shift must fit to be believed.
inline constexpr unsigned kSilentChecks = 64;
inline constexpr unsigned kSilentViolations = 4;
inline constexpr int kSilentScore = 48;
// Copies checked that must all read in step to tell two close counts apart.
inline constexpr unsigned kCloseFitChecks = 16;
// Copies a trial must check, all in step, to place output by the size a
// container tells where the stream's own copies before the damage were too
// few to show that its encoder's copies stop where matching stops.
inline constexpr unsigned kUntoldFitChecks = 64;
// How far the count of lost bytes may be from what decoding made, and how
// far back damage is looked for (copies can land out of step long after).
inline constexpr std::int64_t kShiftRange = 2048;
inline constexpr std::uint64_t kLookBack = 16 * 1024;
inline constexpr std::uint64_t kSilentLookBack = 60 * 1024;
inline constexpr std::size_t kSymbolsBeforeFailure = 16;
// A flipped bit is looked for this much output before where the text is
// last seen good, among at most so many candidates.
inline constexpr std::uint64_t kRepairBefore = 2048;
inline constexpr std::size_t kMaxMends = 64;
// Placeholders for lost bytes, one for each of the two decoders.
inline constexpr std::uint8_t kPlaceholderA = 0x00;
inline constexpr std::uint8_t kPlaceholderB = 0xff;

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

// The input from the oldest byte a search may still need on.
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

// Bytes grown without being zeroed: zlib writes the output window's bytes
// before anything reads them, so zeroing them first is wasted work.
class UnzeroedBytes {
public:
    std::size_t size() const { return size_; }
    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    // New bytes are left unset.
    void resize(std::size_t n) {
        if (n > capacity_) {
            const std::size_t capacity = std::max(n, 2 * capacity_);
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            if (size_ > 0)
                std::memcpy(grown.get(), data_.get(), size_);
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        size_ = n;
    }
    void resize(std::size_t n, std::uint8_t fill) {
        const std::size_t from = size_;
        resize(n);
        if (n > from)
            std::memset(data_.get() + from, fill, n - from);
    }
    void eraseFront(std::size_t n) {
        std::memmove(data_.get(), data_.get() + n, size_ - n);
        size_ -= n;
    }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Output from 32 KiB before the oldest byte not yet handed on, with which
// bytes are lost.
struct Window {
    UnzeroedBytes bytes;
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
    // Only once half of what is held, and half a megabyte, can go: dropping
    // moves the rest (some 100 KiB), and moving it oftener cost more than
    // zlib's own copying.
    void dropBefore(std::uint64_t pos) {
        if (pos <= base || pos - base < 512 * 1024 || pos - base < bytes.size() / 2)
            return;
        const auto n = std::ptrdiff_t(pos - base);
        bytes.eraseFront(std::size_t(n));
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

// A symbol the walk read, where, and in which block.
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
    bool flipTried = false;
    std::uint64_t scanFrom = 0;
    // Fixed-code headers tried on the way, and the bit before which one ends
    // within a symbol's length of the last tried.
    unsigned fixedTries = 0;
    std::uint64_t fixedFrom = 0;
    std::uint64_t fixedWalked = 0;  // symbols walked judging them
    bool pairsReady = false;
    // Silent damage: the copy the walk found out of step at.
    std::uint64_t stepBit = 0;
    std::uint64_t stepOut = 0;
    std::uint64_t stepIndex = 0;
};

// A run of 0x00 or 0xff bytes in the input: [start, end).
struct FillRun {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

}  // namespace inflating

using namespace inflating;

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
    // Symbols of the block being walked, and the most any ended block had
    // (zlib ends a block when its buffer of symbols is full).
    std::uint64_t blockSymbols = 0;
    std::uint64_t longestBlock = 0;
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
    FillRun lastRun;                 // the last run closed, however short
    std::optional<FillRun> entered;  // the run the walk is in
    std::uint64_t enteredOut = 0;
    std::uint64_t enteredBit = 0;
    std::uint32_t enteredBlock = 0;    // the block whose data the run wiped
    std::uint64_t enteredSymbols = 0;  // of that block, before the run
    bool onlyLongestCopies = true;     // every symbol read inside the run so far
    Block found;                       // a block the search found, while it is judged

    Damage pending;
    PairSet pairs;

    // Output held back and the stream's bytes kept until the container
    // tells what the stream inflates to.
    bool holdingBack = false;
    bool checksumFailed = false;
    std::vector<std::uint8_t> kept;
    // The bits each flip set right while decoding may have been.
    std::vector<std::vector<std::uint64_t>> flipChoices;

    State(InflateSink& s, InflateLimits l, unsigned first, bool mid)
        : sink(s), limits(l), midStream(mid), firstBit(first & 7) {}

    // ---- input ----

    void append(std::string_view data);

    void scanFills();
    void closeFill(std::uint64_t end);
    // The first run that ends after `bit`.
    const FillRun* fillAhead(std::uint64_t bit);
    // Whether the walk is about to reach a run still going on at the input's end.
    // (However short it is yet: the next input may make it a wiped stretch.)
    bool openFillAhead(std::uint64_t bit) const;
    // A walk read on into a later wiped stretch: what it decodes from the
    // fill (any code's symbols, copies from anywhere) says nothing of where
    // the output belongs, and in repetitive text those copies can make a
    // wrong count of lost bytes fit: the walk's symbols before the stretch.
    // Nothing when the walk reads no such stretch.
    std::optional<StreamWalk> beforeFill(const StreamWalk& walk, std::uint64_t from) const;

    // ---- output ----

    std::uint64_t produced() const { return window.end() - origin; }

    void deliver(std::uint64_t upTo);

    // Trims what no search can need any more.
    void forget();

    // ---- zlib ----

    bool startZlib(RawInflate& z, std::uint8_t placeholder, const std::vector<std::uint8_t>& dict,
                   const std::vector<std::uint8_t>* dictLost, const Block* replay,
                   std::uint64_t bit, const std::uint8_t* byteOfBit = nullptr);

    void decode();

    // ---- the walk ----

    void remember(const Symbol& s);
    const Walked* ringAt(std::uint64_t index) const;
    const Block* blockWithId(std::uint32_t id) const;

    // Whether what decoded so far is a real stream rather than garbage that
    // happened to decode a little: searching after damage costs, and a file
    // of random bytes holds many would-be streams. A dynamic header is rare
    // by chance; random bits read as fixed-code data make copies that could
    // have gone on, an encoder's do not.
    bool trusted() const;
    bool declared = false;                       // by its container: see declaredStream()
    std::optional<std::uint64_t> expectedSize;   // see expectSize()
    DamagedInflater::SizeAfterStream sizeAfter;  // see expectSizeAfter()
    // A second decoding of a stream whose checksum failed: every copy out
    // of step is looked into, however alone (see retryLookingCloser).
    bool lookingCloser = false;

    // A copy that could have gone on is one an encoder like zlib's never
    // makes; several close together mean copies landing out of step.
    bool checkCopy(const Symbol& s);
    bool copiesLookMaximal() const { return violations * 200 <= checks + 200; }

    void walk();

    // The common case, kept tight: symbols far from the input's end, from
    // wiped stretches and from the end of zlib's output. Anything else is
    // left to walkSymbol.
    void walkRun();

    bool readHeader(const BitSpan& in);

    void endBlock();

    bool walkSymbol(const BitSpan& in);

    // Stored data is copied as it is: zeros wiped over it would pass for
    // the data's own bytes. Marks them lost instead.
    void markWipedStored(std::uint64_t first, std::uint64_t count);

    // ---- damage ----

    void beginSearch(Damage d);

    void wiped(const FillRun fill);

    // A stored block's walk copied a run too short to be taken for wiped
    // bytes in stored data until decoding failed right after it: where the
    // walk entered it. (A Huffman block's walk notes that as it enters.)
    void enteredStored(const FillRun fill);

    // Decoding failed at `bit`: in a header, or in a block's data.
    void broken(std::uint64_t bit, bool inHeader);

    void silent();

    // The input ends inside the stream: what the walk has checked is good.
    void cut();
    // The output before the first walked symbol that reads bit or later,
    // unless the symbols that far back are no longer remembered.
    std::optional<std::uint64_t> outputBeforeBit(std::uint64_t bit) const;

    void giveUp(const Damage& d);

    void finishWhole();

    // ---- the container's checksum ----

    bool holding() const { return holdingBack; }
    void keep(std::string_view data);
    // Hands on what was held back, from now on as it comes.
    void release();
    bool matches(const StreamChecksum& expected) const;
    void mend(const std::vector<std::uint64_t>& bits, std::vector<std::uint8_t>& output,
              std::uint64_t compressed);
    // Two flips that each show only by a copy or two out of step go
    // unnoticed by a walk that waits for several. Where the stream decoded
    // whole but not to its checksum, and no flip explains it, the kept
    // stream is decoded again, looking into every such copy; its output is
    // taken only where it matches the checksum. (A stream that failed to
    // decode is not: its second decoding would repeat every search of the
    // first, which in garbage is most of the cost.)
    bool retryLookingCloser(const StreamChecksum& expected);
    // Where decoding failed, read on with each of the flips that let the
    // stream decode whole: their output where they agree, unknown where
    // they do not; taken where it knows more bytes than the output made.
    void takeAgreed(const flate::AgreedOutput& agreed, std::uint64_t compressed);
    // The stream read whole with moves set right, every copy in step, the
    // checksum unmatched: that reading, unknown where others differ.
    void takeInStep(const flate::AgreedOutput& inStep, std::uint64_t compressed);
    // The stream read whole as it is, a move showing: unknown past it
    // wherever a copy read across it.
    void takeDistrusted(const flate::DistrustedOutput& distrusted, std::uint64_t compressed);
    // The output made anew, its unknown bytes marked, and one record of it.
    void replaceWithUnknown(const std::vector<std::uint8_t>& output,
                            const std::vector<std::uint8_t>& unknown, std::uint64_t compressed,
                            InflateDamage record);
    // The output made anew from the whole stream, set right.
    void replaceOutput(const std::vector<std::uint8_t>& output, std::uint64_t compressed);

    // ---- the search ----

    void preparePairs();

    bool haveLookAhead(std::uint64_t bit) const;

    // Output positions the resumed output may take.
    FitRange fitRange(std::uint64_t after) const;

    void search();

    void settleSilent();

    // The last remembered symbol of `block` starting at or before `bit`.
    const Walked* ringAtOrBefore(std::uint64_t bit, std::uint32_t block) const;

    // Scattered flips damage one bit at a time. Where setting one bit right
    // makes the walk from a symbol before it land on `resumeBit` having made
    // exactly the output that lies between (as the fit found it), and no
    // other bit does, that bit was the damage: it is set right and decoding
    // goes on from before it as if nothing had happened.
    // Where it cannot tell which bit, it still tells where the damage starts:
    // `damageStart` is moved back to there.
    bool repairFlip(const Block& block, std::uint64_t resumeBit, std::uint64_t resumeOut,
                    std::uint64_t& damageStart);

    // Decodes the mended stretch with zlib and checks that every copy in it
    // stops where matching stops.
    bool mendsCleanly(const Block& block, const Walked* from, std::uint64_t resumeBit,
                      std::uint64_t resumeOut, const std::vector<std::uint8_t>& bytes,
                      std::uint64_t first);

    // Whether decoding from `bit` lands on `target` having made exactly `output` bytes.
    static bool walksTo(const BitSpan& in, std::uint64_t bit, std::uint64_t target,
                        const BlockCodes& codes, std::uint64_t output);

    std::uint64_t firstBitAtOrAfter(std::uint64_t out) const;

    bool tryInside();

    // Where one flipped bit explains the trouble, sets it right and goes on
    // decoding from the symbol it lies in, with nothing lost.
    bool mendFlip();

    // Goes on inside `block` at the best of the symbol chains from `from`.
    bool tryChains(const Block& block, std::uint64_t from);

    // Whether going on inside the block a wiped stretch began in would make
    // it longer than any block the stream has had: its end was wiped too,
    // and what follows is the next block's, read with the wrong codes.
    bool outgrowsBlocks(const Block& block, const StreamWalk& walk) const;

    // Looks for the next block; false when it must wait for input.
    bool scanNext();

    bool acceptFixed(std::uint64_t bit, const BlockHeader& header);

    // A place to go on from, and what speaks for it.
    struct Candidate {
        const Block* block = nullptr;
        std::uint64_t bit = 0;
        bool insideBlock = false;
        bool structural = false;  // the walk read on past a block's end into another block
        bool valid = false;
        Fit fit;
        unsigned violations = 0;  // of copies checked in zlib's output for it
        unsigned checks = 0;
        bool telling = false;          // whether the stream's copies say anything
        bool literalsForeign = false;  // data of few copies whose byte pairs the text lacks
        unsigned walks = 0;            // how many starts fell into step with it
        std::uint64_t damageStart = 0;
        std::uint64_t lost = 0;

        bool alike() const { return telling && checks >= 32 && violations * 100 <= checks; }
        bool foreign() const { return telling && checks >= 24 && violations * 20 > checks; }
        bool acceptable() const {
            return valid && !foreign() && !literalsForeign && (fit.fits || structural || alike());
        }
        int strength() const {
            return !acceptable() ? 0 : fit.fits ? 3 + fit.score : alike() ? 2 : 1;
        }
        bool betterThan(const Candidate& other) const {
            return strength() > other.strength() ||
                   (strength() == other.strength() && walks > other.walks);
        }
    };

    Candidate assess(const Block* inside, std::uint64_t bit, const StreamWalk& walk,
                     bool structural, bool insideBlock);

    void take(const Candidate& c);

    // What zlib makes of a candidate: its copies, where both ends are
    // known, must stop where matching stops, as the stream's own did.
    struct Trial {
        unsigned checks = 0;
        unsigned violations = 0;
        bool telling = false;
    };

    // `untold`: decoded even where the stream's copies have not yet shown
    // that they stop where matching stops (the trial's must show it then).
    Trial tryDecoding(const Block* replay, std::uint64_t bit, std::uint64_t damageStart,
                      std::uint64_t lost, bool countKnown, const StreamWalk& walk,
                      bool untold = false);
    // Where two counts of lost bytes fit about as well: the one whose trial
    // decoding alone leaves every copy checked in step, if either.
    void settleCloseFit(const Block* replay, std::uint64_t bit, const StreamWalk& walk, Fit& fit);
    // Where the walk after damage reaches the stream's end, the size the
    // container tells gives the count, if decoding with it keeps the copies
    // in step. Returns the bit decoding goes on from, and the walk from
    // there where it is not `walk` itself.
    struct LaterWalk {
        std::uint64_t bit = 0;
        std::optional<StreamWalk> walk;
    };
    std::optional<LaterWalk> settleBySize(const Block* replay, const StreamWalk& walk,
                                          std::uint64_t bit, Fit& fit);
    // The size the container tells, for a walk that ends at endBit.
    std::optional<std::uint64_t> toldSize(std::uint64_t endBit);

    // The window decoding resumes with: the text before the damage, then
    // `lost` bytes of unknown value (all unknown when the count is not known).
    void windowBefore(std::uint64_t damageStart, std::uint64_t lost, bool countKnown,
                      std::vector<std::uint8_t>& dict, std::vector<std::uint8_t>& dictLost) const;

    // Goes on decoding from `bit`: inside `block` (its header replayed), or
    // at a block header there. The window's text before `damageStart` is
    // kept; `lost` bytes of unknown value follow it.
    void resume(const Block* block, std::uint64_t bit, std::uint64_t damageStart,
                std::uint64_t lost, bool insideBlock, bool countKnown = true);

    // ---- driving ----

    // The walk reads the first header before zlib is set up: most would-be
    // streams in garbage end there, and cost next to nothing.
    void start();

    bool startDecoders();

    void advance();
};

}  // namespace glimwick::recovery
