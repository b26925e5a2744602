#include "recovery/RunScanner.h"

#include "recovery/RecoveredSet.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define GLIMWICK_HAVE_VECTOR_KERNEL 1
#endif

namespace glimwick::recovery {
namespace {

using u64 = unsigned long long;

// A chunk's masks are worked out over a window of four 32-byte blocks,
// from one block before the chunk to one after it, so that a UTF-8 sequence
// across the chunk's edges is judged as a whole. Consecutive chunks share
// two blocks.
constexpr std::size_t kChunk = 64;
constexpr std::size_t kBlock = 32;

u64 lowMask(std::size_t n) {
    return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// Classes of the 32 bytes of one block, a bit a byte.
struct BlockMasks {
    std::uint32_t ascii = 0;   // printable ASCII and tab
    std::uint32_t letter = 0;  // ASCII letters
    std::uint32_t cont = 0;    // 10xxxxxx
    std::uint32_t lead2 = 0;   // C2-DF
    std::uint32_t lead3 = 0;   // E0-EF
    std::uint32_t lead4 = 0;   // F0-F4
};

// What a chunk's bytes may be: in a run, and where a run may read as text.
struct ChunkBits {
    u64 good = 0;     // may belong to a run
    u64 wordish = 0;  // starts three ASCII letters in a row, or two characters beyond ASCII
};

BlockMasks classifyScalar(const unsigned char* w) {
    BlockMasks m;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const unsigned b = w[i];
        const std::uint32_t bit = std::uint32_t(1) << i;
        if ((b >= 0x20 && b < 0x7F) || b == 0x09)
            m.ascii |= bit;
        if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z')
            m.letter |= bit;
        else if ((b & 0xC0) == 0x80)
            m.cont |= bit;
        else if (b >= 0xC2 && b <= 0xDF)
            m.lead2 |= bit;
        else if ((b & 0xF0) == 0xE0)
            m.lead3 |= bit;
        else if (b >= 0xF0 && b <= 0xF4)
            m.lead4 |= bit;
    }
    return m;
}

#if GLIMWICK_HAVE_VECTOR_KERNEL
__attribute__((target("avx2"))) inline std::uint32_t inRange(__m256i x, unsigned char lo,
                                                             unsigned char hi) {
    const __m256i aboveLo = _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(char(lo))), x);
    const __m256i belowHi = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(char(hi))), x);
    return std::uint32_t(_mm256_movemask_epi8(_mm256_and_si256(aboveLo, belowHi)));
}

__attribute__((target("avx2"))) inline BlockMasks classifyVector(const unsigned char* w) {
    BlockMasks m;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    const __m256i printable = _mm256_andnot_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x7F)),
                                                  _mm256_cmpgt_epi8(x, _mm256_set1_epi8(0x1F)));
    const __m256i tab = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x09));
    m.ascii = std::uint32_t(_mm256_movemask_epi8(_mm256_or_si256(printable, tab)));
    m.letter = inRange(_mm256_or_si256(x, _mm256_set1_epi8(0x20)), 'a', 'z');
    if (_mm256_movemask_epi8(x) == 0)
        return m;
    m.cont = inRange(x, 0x80, 0xBF);
    m.lead2 = inRange(x, 0xC2, 0xDF);
    m.lead3 = inRange(x, 0xE0, 0xEF);
    m.lead4 = inRange(x, 0xF0, 0xF4);
    return m;
}

struct VectorClassify {
    __attribute__((target("avx2"))) BlockMasks operator()(const unsigned char* p) const {
        return classifyVector(p);
    }
};

bool cpuHasVectorKernel() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

struct ScalarClassify {
    BlockMasks operator()(const unsigned char* p) const { return classifyScalar(p); }
};

// Bit i set: byte i of the chunk (blocks 1 and 2) may belong to a run.
// Blocks 0 and 3 give the bytes just before and after it.
inline __attribute__((always_inline)) ChunkBits chunkBits(const BlockMasks (&b)[4]) {
    const auto chunk = [&b](std::uint32_t BlockMasks::*field) {
        return u64(b[1].*field) | u64(b[2].*field) << 32;
    };
    const u64 ascii = chunk(&BlockMasks::ascii), letter = chunk(&BlockMasks::letter);
    const u64 cont = chunk(&BlockMasks::cont);
    const u64 lead2 = chunk(&BlockMasks::lead2), lead3 = chunk(&BlockMasks::lead3);
    const u64 lead4 = chunk(&BlockMasks::lead4);
    const u64 nextCont = b[3].cont;
    u64 good = ascii;
    const std::uint32_t leadsBefore = (b[0].lead2 | b[0].lead3 | b[0].lead4) >> 29;
    if (lead2 | lead3 | lead4 | leadsBefore) {
        const u64 c1 = (cont >> 1) | (nextCont << 63);
        const u64 c2 = (cont >> 2) | (nextCont << 62);
        const u64 c3 = (cont >> 3) | (nextCont << 61);
        const u64 two = lead2 & c1, three = lead3 & c1 & c2, four = lead4 & c1 & c2 & c3;
        good |= two | (two << 1) | three | (three << 1) | (three << 2) | four | (four << 1) |
                (four << 2) | (four << 3);
        if (leadsBefore) {
            // Sequences that begin in the last three bytes before the chunk:
            // a window of those three bytes and the chunk's first ones.
            const u64 w = u64(b[0].cont >> 29) | (u64(b[1].cont) << 3);
            const u64 w1 = w >> 1, w2 = w >> 2, w3 = w >> 3;
            const u64 t2 = (b[0].lead2 >> 29) & w1;
            const u64 t3 = (b[0].lead3 >> 29) & w1 & w2;
            const u64 t4 = (b[0].lead4 >> 29) & w1 & w2 & w3;
            const u64 spill = (t2 << 1) | (t3 << 1) | (t3 << 2) | (t4 << 1) | (t4 << 2) | (t4 << 3);
            good |= spill >> 3;
        }
    }
    const u64 nextLetter = b[3].letter;
    const u64 letters3 =
        letter & ((letter >> 1) | (nextLetter << 63)) & ((letter >> 2) | (nextLetter << 62));
    // Two characters beyond ASCII in a row: one alone is common by chance.
    // Past the chunk's end, any byte beyond ASCII may count.
    const u64 high = good & ~ascii;
    const u64 nextHigh = b[3].cont | b[3].lead2 | b[3].lead3 | b[3].lead4;
    const u64 beyondAscii = high & ((high >> 1) | (nextHigh << 63)) &
                            ((high >> 2) | (nextHigh << 62)) & ((high >> 3) | (nextHigh << 61));
    return {good, letters3 | beyondAscii};
}

// Decodes one character of a run at p; returns its length in bytes, or 0
// when the bytes there are not a printable character.
std::size_t characterAt(const unsigned char* p, std::size_t n) {
    const unsigned b = p[0];
    if (b < 0x80)
        return (b >= 0x20 && b < 0x7F) || b == 0x09 ? 1 : 0;
    const std::size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                               : (b & 0xF0) == 0xE0     ? 3
                               : b >= 0xF0 && b <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || length > n)
        return 0;
    char32_t c = b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    if (c <= 0x9F || c == 0xFEFF || (c & 0xFFFE) == 0xFFFE)
        return 0;  // C1 controls, byte order marks, non-characters
    return length;
}

bool isLower(unsigned char b) {
    return b >= 'a' && b <= 'z';
}
bool isUpper(unsigned char b) {
    return b >= 'A' && b <= 'Z';
}
bool isVowel(unsigned char b) {
    switch (b | 0x20) {
        case 'a':
        case 'e':
        case 'i':
        case 'o':
        case 'u':
        case 'y':
            return true;
        default:
            return false;
    }
}

// Whether a short run reads like text rather than like the printable bytes
// that compressed or random data holds by chance (about one run in a
// hundred bytes): it needs a word of four or more ASCII letters, or two of
// three, shaped as words are (lower case, capitalised or all capitals) with
// a vowel; or two letters of one block of another script in a row.
bool looksLikeText(const unsigned char* p, std::size_t n) {
    std::size_t letters = 0, uppers = 0, words = 0;
    bool vowel = false, firstUpper = false;
    char32_t previousBlock = 0;  // of the last character beyond ASCII, when a letter
    for (std::size_t i = 0; i <= n;) {
        const unsigned b = i < n ? p[i] : 0;
        if (b >= 0x80) {
            const std::size_t length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t c = b & (0x7F >> length);
            for (std::size_t k = 1; k < length && i + k < n; ++k)
                c = (c << 6) | (p[i + k] & 0x3F);
            i += length;
            const char32_t block = isLetter(c) ? (c >= 0x3400 && c <= 0xD7FF ? 0x3400 : c >> 7) : 0;
            if (block != 0 && block == previousBlock)
                return true;
            previousBlock = block;
            letters = uppers = 0;  // it ends a word of ASCII letters
            vowel = false;
            continue;
        }
        previousBlock = 0;
        if (isLower(b) || isUpper(b)) {
            if (letters == 0)
                firstUpper = isUpper(b);
            ++letters;
            uppers += isUpper(b);
            vowel = vowel || isVowel(b);
        } else {
            const bool shaped = uppers == 0 || uppers == letters || (uppers == 1 && firstUpper);
            if (letters >= 3 && shaped && vowel && (letters >= 4 || ++words == 2))
                return true;
            letters = uppers = 0;
            vowel = false;
        }
        ++i;
    }
    return false;
}

// The 32 bytes of data from start, or near the ends of what may be read a
// copy of them padded with bytes that belong to no run.
const unsigned char* blockBytes(std::string_view data, std::ptrdiff_t start,
                                std::array<unsigned char, kBlock>& padded) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (start >= 0 && std::size_t(start) + kBlock <= data.size())
        return bytes + start;
    for (std::size_t k = 0; k < kBlock; ++k) {
        const std::ptrdiff_t i = start + std::ptrdiff_t(k);
        padded[k] = i >= 0 && std::size_t(i) < data.size() ? bytes[i] : 0;
    }
    return padded.data();
}

// The quick test for a short run: three ASCII letters in a row, or a byte
// beyond ASCII.
bool mayHoldWord(std::string_view run) {
    std::size_t letters = 0;
    for (const char ch : run) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80)
            return true;
        letters = unsigned((b | 0x20) - 'a') < 26u ? letters + 1 : 0;
        if (letters == 3)
            return true;
    }
    return false;
}

}  // namespace

void RunScanner::emit(const unsigned char* p, std::size_t n) {
    std::size_t start = 0, characters = 0;
    const auto flush = [&](std::size_t end) {
        if (characters >= MinRun &&
            (characters >= SureRun || looksLikeText(p + start, end - start)))
            sink_.line(std::string_view(reinterpret_cast<const char*>(p + start), end - start));
    };
    for (std::size_t i = 0; i < n;) {
        const std::size_t length = characterAt(p + i, n - i);
        if (length == 0) {
            flush(i);
            ++i;
            start = i;
            characters = 0;
            continue;
        }
        i += length;
        ++characters;
    }
    flush(n);
}

void RunScanner::append(const unsigned char* p, std::size_t n) {
    run_.append(reinterpret_cast<const char*>(p), n);
    if (run_.size() < MaxRunBytes)
        return;
    // Cut before the last character that may be incomplete.
    std::size_t cut = run_.size();
    while (cut > run_.size() - 4 && (static_cast<unsigned char>(run_[cut - 1]) & 0xC0) == 0x80)
        --cut;
    if (cut > 0 && static_cast<unsigned char>(run_[cut - 1]) >= 0xC0)
        --cut;
    emit(reinterpret_cast<const unsigned char*>(run_.data()), cut);
    run_.erase(0, cut);
}

void RunScanner::breakRun() {
    if (active_ && (run_.size() >= SureRun || mayHoldWord(run_)))
        emit(reinterpret_cast<const unsigned char*>(run_.data()), run_.size());
    run_.clear();
    active_ = false;
}

void RunScanner::scanChunk(const unsigned char* p, std::size_t n, u64 good, u64 wordish) {
    good &= lowMask(n);
    if (active_) {
        const std::size_t lead = good == lowMask(n) ? n : std::size_t(__builtin_ctzll(~good));
        append(p, lead);
        if (lead == n)
            return;
        breakRun();
        good &= ~lowMask(lead);
    }
    u64 trailing = 0;
    std::size_t trailStart = n;
    if ((good >> (n - 1)) & 1) {
        const u64 gaps = ~good & lowMask(n);
        trailStart = gaps == 0 ? 0 : std::size_t(64 - __builtin_clzll(gaps));
        trailing = lowMask(n) & ~lowMask(trailStart);
    }
    const u64 inner = good & ~trailing;
    const u64 long4 = inner & (inner >> 1) & (inner >> 2) & (inner >> 3);
    const u64 runs = long4 | (long4 << 1) | (long4 << 2) | (long4 << 3);
    // Only runs with a word in them, or long ones, need a closer look: visit
    // those marks rather than every run, which random bytes hold many of.
    const u64 long8 = long4 & (long4 >> 4);
    u64 marks = (wordish & runs) | (long8 & (long4 >> 8));
    while (marks != 0) {
        const std::size_t m = std::size_t(__builtin_ctzll(marks));
        const u64 gapsBelow = ~runs & lowMask(m);
        const std::size_t s = gapsBelow == 0 ? 0 : std::size_t(64 - __builtin_clzll(gapsBelow));
        const std::size_t length = std::size_t(__builtin_ctzll(~(runs >> s)));
        emit(p + s, length);
        marks &= ~(lowMask(length) << s);
    }
    if (trailing != 0) {
        active_ = true;
        append(p + trailStart, n - trailStart);
    }
}

template <typename Classify>
inline __attribute__((always_inline)) void RunScanner::scanBlocks(std::string_view data,
                                                                  std::size_t from, std::size_t to,
                                                                  Classify classify) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::array<unsigned char, kBlock> padded;
    BlockMasks blocks[4];
    for (std::size_t at = from; at < to; at += kChunk) {
        if (at == from) {
            const std::ptrdiff_t before = std::ptrdiff_t(at) - std::ptrdiff_t(kBlock);
            blocks[0] = classify(blockBytes(data, before, padded));
            blocks[1] = classify(blockBytes(data, std::ptrdiff_t(at), padded));
            blocks[2] = classify(blockBytes(data, std::ptrdiff_t(at + kBlock), padded));
        } else {
            blocks[0] = blocks[2];
            blocks[1] = blocks[3];
            blocks[2] = classify(blockBytes(data, std::ptrdiff_t(at + kBlock), padded));
        }
        blocks[3] = classify(blockBytes(data, std::ptrdiff_t(at + 2 * kBlock), padded));
        const ChunkBits bits = chunkBits(blocks);
        scanChunk(bytes + at, std::min(kChunk, to - at), bits.good, bits.wordish);
    }
}

#if GLIMWICK_HAVE_VECTOR_KERNEL
__attribute__((target("avx2"))) void RunScanner::scanVector(std::string_view data, std::size_t from,
                                                            std::size_t to) {
    scanBlocks(data, from, to, VectorClassify{});
}
#endif

void RunScanner::scan(std::string_view data, std::size_t from, std::size_t to) {
#if GLIMWICK_HAVE_VECTOR_KERNEL
    if (cpuHasVectorKernel()) {
        scanVector(data, from, to);
        return;
    }
#endif
    scanBlocks(data, from, to, ScalarClassify{});
}

}  // namespace glimwick::recovery
