#include "recovery/Scanner.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "recovery/Parts.h"
#include "recovery/RawFormats.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define GLIMWICK_HAVE_VECTOR_KERNEL 1
#endif

namespace glimwick::recovery {
namespace {

// Bytes scanned at a time once the look-ahead is full: large, so that
// keeping the look-ahead costs little copying.
constexpr std::size_t kStep = 1 << 20;
// Bytes kept before the scan position when the buffer is compacted.
constexpr std::size_t kKeptBehind = 64;
// A block fed at least this large is scanned where it lies rather than
// copied into the buffer first.
constexpr std::size_t kDirectBlock = 2 * (Scanner::LookAhead + kKeptBehind);
// Bytes a candidate test may read past its own position.
constexpr std::size_t kCandidateReach = 8;

inline unsigned char at(std::string_view d, std::size_t i) {
    return static_cast<unsigned char>(d[i]);
}

bool isUtf16Candidate(std::string_view d, std::size_t i);

// The first bytes of every part the scanner knows, and of UTF-16 text:
// four units whose high bytes agree and differ from their low bytes.
bool isCandidate(std::string_view d, std::size_t i) {
    if (i + kCandidateReach > d.size())
        return i + 2 <= d.size() && (d.substr(i, 2) == "PK" || d.substr(i, 2) == "<?" ||
                                     d.substr(i, 2) == "%P" || d.substr(i, 2) == "{\\");
    const unsigned a = at(d, i), b = at(d, i + 1);
    if ((a == 'P' && b == 'K') || (a == 0x1F && b == 0x8B) || (a == '%' && b == 'P') ||
        (a == '{' && b == '\\') || (a == 0xD0 && b == 0xCF) || (a == 0xEC && b == 0xA5) ||
        (a == 'o' && b == 'b' && at(d, i + 2) == 'j'))
        return true;
    // A control word: where an RTF body whose head is lost may be taken up.
    if (a == '\\' && unsigned(b - 'a') < 26u)
        return true;
    if (a == 0x78 && (b == 0x01 || b == 0x5E || b == 0x9C || b == 0xDA))
        return true;
    if (a == '<' && (b == '?' || b == 'h' || b == 'H' || b == '!'))
        return true;
    if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF))
        return true;
    return isUtf16Candidate(d, i);
}

bool isUtf16Candidate(std::string_view d, std::size_t i) {
    if (i + kCandidateReach > d.size())
        return false;
    for (std::size_t k = 0; k < 8; k += 2) {
        if (at(d, i + k) == at(d, i + k + 1))
            return false;
        if (k < 6 && at(d, i + k + 1) != at(d, i + k + 3))
            return false;
    }
    return true;
}

#if GLIMWICK_HAVE_VECTOR_KERNEL
bool cpuHasVectorKernel() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

__attribute__((target("avx2"))) inline __m256i loadAt(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The pairs of bytes that start a part, for the vector test: a set of
// first bytes and a set of second bytes each. The test looks bytes up by
// their two nibbles, so it lets through a few more pairs than these; the
// exact test follows on each hit.
struct PairPattern {
    std::string_view first;
    std::string_view second;
};
constexpr PairPattern kPairs[] = {
    {"P", "K"},
    {"\x1F", "\x8B"},
    {"%o", "Pb"},              // %PDF, and "obj" of a PDF object
    {"{", "\\"},               // {\rtf; the control words of an RTF body are tested apart
    {"\xD0\xEC", "\xCF\xA5"},  // a compound file, a Word 97 text stream
    {"x", std::string_view("\x01\x5E\x9C\xDA", 4)},
    {"<", "?hH!"},
    {"\xFF\xFE", "\xFE\xFF"},
};

struct NibbleTables {
    alignas(16) std::uint8_t firstLow[16];
    alignas(16) std::uint8_t firstHigh[16];
    alignas(16) std::uint8_t secondLow[16];
    alignas(16) std::uint8_t secondHigh[16];
};

constexpr NibbleTables makeNibbleTables() {
    NibbleTables t{};
    for (std::size_t k = 0; k < std::size(kPairs); ++k) {
        const auto bit = static_cast<std::uint8_t>(1u << k);
        for (const char c : kPairs[k].first) {
            t.firstLow[static_cast<unsigned char>(c) & 15] |= bit;
            t.firstHigh[static_cast<unsigned char>(c) >> 4] |= bit;
        }
        for (const char c : kPairs[k].second) {
            t.secondLow[static_cast<unsigned char>(c) & 15] |= bit;
            t.secondHigh[static_cast<unsigned char>(c) >> 4] |= bit;
        }
    }
    return t;
}

constexpr NibbleTables kNibbles = makeNibbleTables();

// The pairs of nibble tables, broadcast to both lanes once a search.
struct VectorTables {
    __m256i firstLow, firstHigh, secondLow, secondHigh;
};

__attribute__((target("avx2"))) inline __m256i broadcast(const std::uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

__attribute__((target("avx2"))) inline __m256i lookUp(__m256i lowTable, __m256i highTable,
                                                      __m256i x) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    return _mm256_and_si256(
        _mm256_shuffle_epi8(lowTable, _mm256_and_si256(x, nibble)),
        _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
}

// The first position of mask (bit k for i + k) that passes the exact test,
// or npos.
__attribute__((noinline)) std::size_t firstExact(std::string_view d, std::size_t i, unsigned mask) {
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t at = i + std::size_t(__builtin_ctz(mask));
        if (isCandidate(d, at))
            return at;
    }
    return std::string_view::npos;
}

// The first candidate in [from, to), 32 positions at a time; each position
// the vector test lets through is tested exactly before the search goes on.
// Stops early where fewer than 32 + kCandidateReach bytes remain to read.
__attribute__((target("avx2"))) std::size_t findCandidateVector(std::string_view d,
                                                                std::size_t from, std::size_t to) {
    const VectorTables t{broadcast(kNibbles.firstLow), broadcast(kNibbles.firstHigh),
                         broadcast(kNibbles.secondLow), broadcast(kNibbles.secondHigh)};
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i letterShift = _mm256_set1_epi8(char(0x80 - 'a'));
    const __m256i letterLimit = _mm256_set1_epi8(char(0x80 + 26));
    std::size_t i = from;
    while (i + 32 <= to && i + 32 + kCandidateReach <= d.size()) {
        const char* p = d.data() + i;
        const __m256i x0 = loadAt(p), x1 = loadAt(p + 1);
        const __m256i pairs = _mm256_and_si256(lookUp(t.firstLow, t.firstHigh, x0),
                                               lookUp(t.secondLow, t.secondHigh, x1));
        // A control word: a backslash and a lower-case letter, exactly.
        const __m256i controlWord =
            _mm256_and_si256(_mm256_cmpeq_epi8(x0, backslash),
                             _mm256_cmpgt_epi8(letterLimit, _mm256_add_epi8(x1, letterShift)));
        // UTF-16: b[i+1] == b[i+3] == b[i+5] and b[i] != b[i+1]; the exact
        // test asks for a fourth unit.
        const __m256i x3 = loadAt(p + 3), x5 = loadAt(p + 5);
        const __m256i utf16 = _mm256_andnot_si256(
            _mm256_cmpeq_epi8(x0, x1),
            _mm256_and_si256(_mm256_cmpeq_epi8(x1, x3), _mm256_cmpeq_epi8(x3, x5)));
        const unsigned mask =
            ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(pairs, _mm256_setzero_si256()))) |
            unsigned(_mm256_movemask_epi8(_mm256_or_si256(controlWord, utf16)));
        if (mask != 0) {
            const std::size_t at = firstExact(d, i, mask);
            if (at != std::string_view::npos)
                return at;
        }
        i += 32;
    }
    return i;
}
#endif

std::size_t findCandidate(std::string_view d, std::size_t from, std::size_t to) {
    std::size_t i = from;
#if GLIMWICK_HAVE_VECTOR_KERNEL
    if (cpuHasVectorKernel()) {
        i = findCandidateVector(d, i, to);
        if (i < to && i + 32 + kCandidateReach <= d.size())
            return i;
    }
#endif
    for (; i < to; ++i) {
        if (isCandidate(d, i))
            return i;
    }
    return to;
}

bool startsWithNoCase(std::string_view d, std::string_view prefix) {
    if (d.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(d[i])) != static_cast<unsigned char>(prefix[i]))
            return false;
    }
    return true;
}

// What an RTF document is made of: printable ASCII and line ends.
bool isSevenBitText(unsigned char b) {
    return (b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == '\t';
}

bool isDigit(unsigned char b) {
    return unsigned(b - '0') < 10u;
}

// How far before "obj" at i a PDF object header "N G obj" starts, or 0 when
// none does.
std::size_t objectHeaderBefore(std::string_view d, std::size_t i) {
    if (i + 3 >= d.size() || !(std::isspace(at(d, i + 3)) || at(d, i + 3) == '<'))
        return 0;
    std::size_t k = i;
    for (int number = 0; number < 2; ++number) {
        if (k == 0 || at(d, k - 1) != ' ')
            return 0;
        --k;
        const std::size_t digitsEnd = k;
        while (k > 0 && isDigit(at(d, k - 1)) && digitsEnd - k < 10)
            --k;
        if (k == digitsEnd)
            return 0;
    }
    if (k > 0 && !(at(d, k - 1) == '\n' || at(d, k - 1) == '\r'))
        return 0;
    return i - k;
}

// How far before k the ends of PDF objects whose heads are lost reach:
// "endstream", "endobj" and the small objects between them ("6 0 obj 3353
// endobj"), syntax that no text holds. 0 when there is no "endobj" there.
std::size_t objectTailsBefore(std::string_view d, std::size_t k) {
    constexpr std::size_t kReach = 256;
    const std::size_t limit = k > kReach ? k - kReach : 0;
    std::size_t from = k;
    bool ended = false;
    for (std::size_t j = k; j > limit;) {
        while (j > limit && std::isspace(at(d, j - 1)))
            --j;
        const std::size_t end = j;
        while (j > limit && !std::isspace(at(d, j - 1)))
            --j;
        if (j == end || (j == limit && limit > 0))
            break;
        const std::string_view token = d.substr(j, end - j);
        const bool number =
            std::all_of(token.begin(), token.end(), [](char c) { return isDigit(c); });
        if (token == "endobj" || token == "endstream")
            ended = true;
        else if (!(number || token == "obj" || token == "R"))
            break;
        from = j;
    }
    return ended ? k - from : 0;
}

}  // namespace

// One more than how far before i the RTF body that the control word at i
// belongs to starts, or 0 when the bytes there do not read as one. A check
// that fails holds off the next for a while, so that text full of
// backslashes costs one look per stretch rather than one per backslash.
std::size_t Scanner::rtfBodyBefore(std::string_view avail, std::size_t i, std::uint64_t offset) {
    constexpr std::size_t kWindow = 512;
    if (offset < rtfQuietUntil_)
        return 0;
    if (!isRtfBody(avail.substr(i, kWindow))) {
        rtfQuietUntil_ = offset + kWindow / 2;
        return 0;
    }
    std::size_t k = i;
    while (k > 0 && isSevenBitText(at(avail, k - 1)))
        --k;
    return i - k + 1;
}

Scanner::Scanner(Recovery& recovery, int depth)
    : recovery_(recovery),
      depth_(depth),
      runs_(recovery.lines),
      lookBack_(depth == 0 ? recovery.limits.lookBackBytes : recovery.limits.lookBackBytes / 4) {}

Scanner::~Scanner() = default;

void Scanner::bytes(std::string_view data) {
    if (finished_ || data.empty())
        return;
    if (data.size() < kDirectBlock) {
        buffer_.append(data);
        if (buffer_.size() - pos_ >= LookAhead + kStep)
            process(false);
        return;
    }
    // A large block is scanned where it lies: the buffer's bytes are passed
    // with the block's first bytes as their look-ahead, and only the block's
    // last bytes are kept, as the look-ahead of the next.
    const std::uint64_t dataAt = bufferOffset_ + buffer_.size();
    buffer_.append(data.substr(0, LookAhead + kKeptBehind));
    Window held{buffer_, bufferOffset_, pos_};
    process(held, false);
    Window block{data, dataAt, std::size_t(held.offset + held.pos - dataAt)};
    process(block, false);
    const std::size_t keep = block.pos - kKeptBehind;
    buffer_.assign(data.substr(keep));
    bufferOffset_ = dataAt + keep;
    pos_ = kKeptBehind;
}

void Scanner::unknown(std::size_t count) {
    // Lost bytes: nothing is known of them, so they claim nothing and end any run.
    static const std::string zeros(4096, '\0');
    while (count > 0) {
        const std::size_t n = std::min(count, zeros.size());
        bytes(std::string_view(zeros).substr(0, n));
        count -= n;
    }
}

void Scanner::end(bool) {
    if (finished_)
        return;
    process(true);
    if (part_)
        closePart();
    runs_.breakRun();
    if (!zip_.central.empty())
        recoverLostEntries();
    finished_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

void Scanner::advance(Window& w, std::size_t n) {
    lookBack_.append(w.bytes.substr(w.pos, n));
    w.pos += n;
}

void Scanner::closePart() {
    std::unique_ptr<Part> part = std::move(part_);
    part->finish();
    if (part->listed)
        recovery_.reportPart(part->report);
}

void Scanner::recoverLostEntries() {
    recoverFromDirectory(*this, lookBack_);
}

void Scanner::process(bool atEnd) {
    Window held{buffer_, bufferOffset_, pos_};
    process(held, atEnd);
    pos_ = held.pos;
    if (pos_ >= (LookAhead + kStep) / 2) {
        // A few bytes stay behind: the run scan reads them as context.
        const std::size_t drop = pos_ - kKeptBehind;
        buffer_.erase(0, drop);
        bufferOffset_ += drop;
        pos_ = kKeptBehind;
    }
}

void Scanner::process(Window& w, bool atEnd) {
    for (;;) {
        const std::string_view avail = w.bytes.substr(w.pos);
        if (avail.empty() || (!atEnd && avail.size() <= LookAhead))
            break;
        if (part_) {
            const std::size_t n = part_->take(avail, atEnd);
            advance(w, n);
            if (part_->done() || atEnd || n == 0) {
                // A part that took nothing is passed over, not found again.
                if (w.offset + w.pos == partAt_)
                    passOver_ = partAt_;
                closePart();
            }
            continue;
        }
        const std::size_t limit = atEnd ? avail.size() : avail.size() - LookAhead;
        const std::size_t start = findPart(avail, w.offset + w.pos, limit, atEnd);
        runs_.scan(w.bytes, w.pos, w.pos + start);
        if (part_) {
            runs_.breakRun();
            partAt_ = w.offset + w.pos + start;
        }
        advance(w, start);
        if (!part_ && atEnd)
            break;
    }
}

std::size_t Scanner::findPart(std::string_view avail, std::uint64_t offset, std::size_t limit,
                              bool atEnd) {
    for (std::size_t i = 0;; ++i) {
        i = findCandidate(avail, i, limit);
        if (i >= limit)
            return limit;
        if (offset + i == passOver_)
            continue;
        const std::string_view data = avail.substr(i);
        const unsigned a = at(avail, i);
        RawPartStart start{recovery_.lines, recovery_.reporter, offset + i, depth_, {}};
        start.limits.maxOutput = recovery_.limits.maxPartOutput;
        std::size_t back = 0;
        if (a == 'P') {
            part_ = openZipRecord(*this, data, offset + i);
        } else if (a == 0x1F) {
            part_ = openGzipMember(*this, data, offset + i);
        } else if (a == 0x78) {
            part_ = openZlibStream(*this, data, offset + i, atEnd);
        } else if (a == '%' && data.substr(0, 5) == "%PDF-") {
            part_ = openRawPart(*this, startPdfDecoder(start), "pdf", offset + i);
        } else if (a == '{' && data.substr(0, 5) == "{\\rtf") {
            part_ = openRawPart(*this, startRtfDecoder(start), "rtf", offset + i);
        } else if (a == 0xD0 && data.substr(0, 8) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") {
            part_ = openRawPart(*this, startWord97Decoder(start), "word 97", offset + i);
        } else if (a == 0xEC && isWordStreamHead(data)) {
            // A Word 97 text stream whose compound file's head is lost.
            start.headLost = true;
            part_ = openRawPart(*this, startWord97Decoder(start), "word 97", offset + i);
        } else if ((a == '{' || a == '\\') && (back = rtfBodyBefore(avail, i, offset + i)) > 0) {
            // An RTF body whose "{\rtf" is lost, taken up from the start of
            // its 7-bit text.
            start.headLost = true;
            start.offset -= back - 1;
            part_ = openRawPart(*this, startRtfDecoder(start), "rtf", start.offset);
            if (part_)
                return i - (back - 1);
        } else if (a == '<' &&
                   (startsWithNoCase(data, "<?xml") || startsWithNoCase(data, "<html") ||
                    startsWithNoCase(data, "<!doctype html"))) {
            part_ = openXmlDocument(*this, data, offset + i);
        } else if (a == 'o' && (back = objectHeaderBefore(avail, i)) > 0 &&
                   isPdfObjectHead(avail.substr(i - back))) {
            back += objectTailsBefore(avail, i - back);
            start.offset -= back;
            part_ = openRawPart(*this, startPdfDecoder(start), "pdf", start.offset);
            if (part_)
                return i - back;
        }
        if (!part_ && (a == 0xFF || a == 0xFE) && at(avail, i + 1) == (a ^ 1)) {
            part_ = openUtf16Text(*this, data, offset + i, false);
            if (part_)
                return i;
        }
        if (!part_ && isUtf16Candidate(avail, i)) {
            // UTF-16 text; read big-endian after its byte order mark.
            const bool afterZeroLows = at(avail, i) == 0 && at(avail, i + 2) == 0;
            if (!afterZeroLows) {
                const bool bigEndian =
                    i >= 3 && at(avail, i - 3) == 0xFE && at(avail, i - 2) == 0xFF;
                const std::size_t from = bigEndian ? i - 1 : i;
                part_ = openUtf16Text(*this, avail.substr(from), offset + from, bigEndian);
                if (part_)
                    return from;
            }
        }
        if (part_)
            return i;
    }
}

}  // namespace glimwick::recovery
