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
using u128 = unsigned __int128;

// A chunk's masks are worked out over a window reaching Before bytes back
// and After bytes on, so that a UTF-8 sequence across the chunk's edges is
// judged as a whole.
constexpr std::size_t kChunk = 64;
constexpr std::size_t kBefore = 16;
constexpr std::size_t kWindow = 96;

u64 lowMask(std::size_t n) {
    return n >= 64 ? ~0ull : (1ull << n) - 1;
}

struct ClassMasks {
    u128 ascii = 0;   // printable ASCII and tab
    u128 cont = 0;    // 10xxxxxx
    u128 lead2 = 0;   // C2-DF
    u128 lead3 = 0;   // E0-EF
    u128 lead4 = 0;   // F0-F4
    u128 letter = 0;  // ASCII letters
};

// What a chunk's bytes may be: in a run, and where a run may read as text.
struct ChunkBits {
    u64 good = 0;     // may belong to a run
    u64 wordish = 0;  // starts three ASCII letters in a row, or is beyond ASCII
};

void classifyScalar(const unsigned char* w, ClassMasks& m) {
    for (std::size_t i = 0; i < kWindow; ++i) {
        const unsigned b = w[i];
        const u128 bit = u128(1) << i;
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
}

#if GLIMWICK_HAVE_VECTOR_KERNEL
bool cpuHasVectorKernel() {
    static const bool has = __builtin_cpu_supports("avx2");

    return has;
}

__attribute__((target("avx2"))) inline unsigned inRange(__m256i x, unsigned char lo,
                                                        unsigned char hi) {
    const __m256i aboveLo = _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(char(lo))), x);
    const __m256i belowHi = _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(char(hi))), x);
    return unsigned(_mm256_movemask_epi8(_mm256_and_si256(aboveLo, belowHi)));
}

__attribute__((target("avx2"))) void classifyVector(const unsigned char* w, ClassMasks& m) {
    for (std::size_t k = 0; k < kWindow / 32; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32 * k));
        const __m256i printable = _mm256_andnot_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x7F)),
                                                      _mm256_cmpgt_epi8(x, _mm256_set1_epi8(0x1F)));
        const __m256i tab = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x09));
        const unsigned ascii = unsigned(_mm256_movemask_epi8(_mm256_or_si256(printable, tab)));
        const unsigned high = unsigned(_mm256_movemask_epi8(x));
        const int shift = int(32 * k);
        m.ascii |= u128(ascii) << shift;
        const __m256i folded = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
        m.letter |= u128(inRange(folded, 'a', 'z')) << shift;
        if (high == 0)
            continue;
        m.cont |= u128(inRange(x, 0x80, 0xBF)) << shift;
        m.lead2 |= u128(inRange(x, 0xC2, 0xDF)) << shift;
        m.lead3 |= u128(inRange(x, 0xE0, 0xEF)) << shift;
        m.lead4 |= u128(inRange(x, 0xF0, 0xF4)) << shift;
    }
}
#endif

// Bit i set: byte i of the chunk may belong to a run.
ChunkBits chunkBits(const unsigned char* window) {
    ClassMasks m;
#if GLIMWICK_HAVE_VECTOR_KERNEL
    if (cpuHasVectorKernel())
        classifyVector(window, m);
    else
        classifyScalar(window, m);
#else
    classifyScalar(window, m);
#endif
    u128 good = m.ascii;
    if (m.lead2 | m.lead3 | m.lead4) {
        const u128 c1 = m.cont >> 1, c2 = m.cont >> 2, c3 = m.cont >> 3;
        const u128 two = m.lead2 & c1;
        const u128 three = m.lead3 & c1 & c2;
        const u128 four = m.lead4 & c1 & c2 & c3;
        good |= two | (two << 1) | three | (three << 1) | (three << 2) | four | (four << 1) |
                (four << 2) | (four << 3);
    }
    const u128 letters3 = m.letter & (m.letter >> 1) & (m.letter >> 2);
    // Two characters beyond ASCII in a row: one alone is common by chance.
    const u128 high = good & ~m.ascii;
    const u128 beyondAscii = high & (high >> 1) & (high >> 2) & (high >> 3);
    return {u64(good >> kBefore), u64((letters3 | beyondAscii) >> kBefore)};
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
// hundred bytes): it needs a word of three or more ASCII letters shaped as
// words are (lower case, capitalised or all capitals) with a vowel, or two
// letters of one block of another script in a row.
bool looksLikeText(const unsigned char* p, std::size_t n) {
    std::size_t letters = 0, uppers = 0;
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
            if (letters >= 3 && shaped && vowel)
                return true;
            letters = uppers = 0;
            vowel = false;
        }
        ++i;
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
    if (active_)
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
    u64 runs = long4 | (long4 << 1) | (long4 << 2) | (long4 << 3);
    while (runs != 0) {
        const std::size_t s = std::size_t(__builtin_ctzll(runs));
        const std::size_t length = std::size_t(__builtin_ctzll(~(runs >> s)));
        // A short run with no word in it needs no closer look.
        if (length >= SureRun || (wordish & (lowMask(length) << s)) != 0)
            emit(p + s, length);
        runs &= ~(lowMask(length) << s);
    }
    if (trailing != 0) {
        active_ = true;
        append(p + trailStart, n - trailStart);
    }
}

void RunScanner::scan(std::string_view data, std::size_t from, std::size_t to) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::array<unsigned char, kWindow> padded{};
    for (std::size_t at = from; at < to; at += kChunk) {
        const std::size_t n = std::min(kChunk, to - at);
        const unsigned char* window;
        if (at >= kBefore && at - kBefore + kWindow <= data.size()) {
            window = bytes + at - kBefore;
        } else {
            // Near the ends of what may be read: a copy padded with bytes that
            // belong to no run.
            padded.fill(0);
            const std::size_t lo = at >= kBefore ? at - kBefore : 0;
            const std::size_t hi = std::min(data.size(), at - kBefore + kWindow);
            std::memcpy(padded.data() + (lo + kBefore - at), bytes + lo, hi - lo);
            window = padded.data();
        }
        const ChunkBits bits = chunkBits(window);
        scanChunk(bytes + at, n, bits.good, bits.wordish);
    }
}

}  // namespace glimwick::recovery
