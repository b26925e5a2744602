#include "recovery/RunScanner.h"

#include "recovery/LineBuilder.h"
#include "recovery/RecoveredSet.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#define GLIMWICK_HAVE_VECTOR_KERNEL 1
#endif

namespace glimwick::recovery {

// Classes of the 64 bytes of one chunk, a bit a byte: in a 64-bit word,
// or in a lane of a vector of such words, one chunk a lane. Bytes beyond
// ASCII are told by their top bits alone; whether they make a valid
// character is settled when a run is emitted.
template <class Bits>
struct MasksOf {
    Bits ascii{};   // printable ASCII and tab
    Bits letter{};  // ASCII letters
    Bits lower{};   // lower-case ASCII letters
    Bits vowel{};   // a, e, i, o, u, y in either case
    Bits cont{};    // 10xxxxxx
    Bits lead2{};   // 110xxxxx
    Bits lead3{};   // 1110xxxx
    Bits lead4{};   // 1111xxxx
    Bits pairs{};   // the byte two further on is the same but for its lowest bit
};

struct ChunkMasks : MasksOf<unsigned long long> {};

namespace {

using u64 = unsigned long long;

#define GLIMWICK_ALWAYS_INLINE __attribute__((always_inline)) inline
#define GLIMWICK_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))

// Calls f with a selector of each of the masks in turn, a function from a
// set of masks to that one of them, for work done alike on every mask: the
// one list of them beside the struct's.
template <class F>
GLIMWICK_ALWAYS_INLINE void forEachMask(F&& f) {
    f([](auto& m) GLIMWICK_ALWAYS_INLINE_LAMBDA -> auto& { return m.ascii; });
    f([](auto& m) GLIMWICK_ALWAYS_INLINE_LAMBDA -> auto& { return m.letter; });
    f([](auto& m) GLIMWICK_ALWAYS_INLINE_LAMBDA -> auto& { return m.lower; });
    f([](auto& m) GLIMWICK_ALWAYS_INLINE_LAMBDA -> auto& { return m.vowel; });
    f([](auto& m) GLIMWICK_ALWAYS_INLINE_LAMBDA -> auto& { return m.cont; });
    f([](auto& m) GLIMWICK_ALWAYS_INLINE_LAMBDA -> auto& { return m.lead2; });
    f([](auto& m) GLIMWICK_ALWAYS_INLINE_LAMBDA -> auto& { return m.lead3; });
    f([](auto& m) GLIMWICK_ALWAYS_INLINE_LAMBDA -> auto& { return m.lead4; });
    f([](auto& m) GLIMWICK_ALWAYS_INLINE_LAMBDA -> auto& { return m.pairs; });
}

// A chunk's masks are worked out with those of the chunks before and after
// it at hand, so that a UTF-8 sequence across the chunk's edges is judged
// as a whole; each chunk is classified once.
constexpr std::size_t kChunk = 64;
// Bytes the classification reads past a chunk: the lead byte of the next
// character but one.
constexpr std::size_t kReach = 2;
// The bytes beside a short run that tell whether it lies amid binary data.
constexpr std::size_t kContext = 32;
constexpr std::size_t kNoisyContext = 8;  // stray bytes beyond ASCII of kContext

u64 lowMask(std::size_t n) {
    return n >= 64 ? ~0ull : (1ull << n) - 1;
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

ChunkMasks classifyScalar(const unsigned char* p) {
    ChunkMasks m;
    for (std::size_t i = 0; i < kChunk; ++i) {
        const unsigned b = p[i];
        const u64 bit = u64(1) << i;
        if ((b >= 0x20 && b < 0x7F) || b == 0x09)
            m.ascii |= bit;
        if (((b ^ p[i + 2]) & 0xFE) == 0)
            m.pairs |= bit;
        if (unsigned((b | 0x20) - 'a') < 26u) {
            m.letter |= bit;
            if (b & 0x20)
                m.lower |= bit;
            if (isVowel(static_cast<unsigned char>(b)))
                m.vowel |= bit;
        } else if ((b & 0xC0) == 0x80) {
            m.cont |= bit;
        } else if ((b & 0xE0) == 0xC0) {
            m.lead2 |= bit;
        } else if ((b & 0xF0) == 0xE0) {
            m.lead3 |= bit;
        } else if ((b & 0xF0) == 0xF0) {
            m.lead4 |= bit;
        }
    }
    return m;
}

#if GLIMWICK_HAVE_VECTOR_KERNEL
__attribute__((target("avx2"))) inline u64 bits(__m256i low, __m256i high) {
    return u64(std::uint32_t(_mm256_movemask_epi8(low))) |
           u64(std::uint32_t(_mm256_movemask_epi8(high))) << 32;
}

// Bit 7 - shift of every byte, moved to the top of the byte for movemask.
__attribute__((target("avx2"))) inline u64 bitPlane(__m256i low, __m256i high, int shift) {
    return bits(_mm256_slli_epi16(low, shift), _mm256_slli_epi16(high, shift));
}

// Printable: b + 1 above 0x20 as a signed byte (0x7F and the bytes beyond
// ASCII wrap below it); or a tab.
__attribute__((target("avx2"))) inline __m256i printable(__m256i x) {
    return _mm256_or_si256(
        _mm256_cmpgt_epi8(_mm256_add_epi8(x, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x20)),
        _mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x09)));
}

// Letters: (b | 0x20) - 'a' below 26, as signed bytes offset by 0x80.
__attribute__((target("avx2"))) inline __m256i asciiLetter(__m256i x) {
    const __m256i offset = _mm256_add_epi8(_mm256_or_si256(x, _mm256_set1_epi8(0x20)),
                                           _mm256_set1_epi8(char(0x80 - 'a')));
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(char(0x80 + 26)), offset);
}

// Vowels among letters, looked up by the two nibbles of b | 0x20: a, e, i
// and o under 6, u and y under 7.
__attribute__((target("avx2"))) inline __m256i vowelNibbles(__m256i x) {
    const __m256i folded = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
    const __m256i lowTable = _mm256_setr_epi8(0, 1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 1,
                                              0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0, 0, 1);
    const __m256i highTable = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i hit = _mm256_and_si256(
        _mm256_shuffle_epi8(lowTable, _mm256_and_si256(folded, nibble)),
        _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(folded, 4), nibble)));
    return _mm256_cmpeq_epi8(hit, _mm256_setzero_si256());
}

__attribute__((target("avx2"))) inline __m256i samePair(__m256i x, const unsigned char* p) {
    const __m256i further = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_xor_si256(x, further), _mm256_set1_epi8(-2)),
                             _mm256_setzero_si256());
}

__attribute__((target("avx2"))) GLIMWICK_ALWAYS_INLINE ChunkMasks
classifyVector(const unsigned char* p) {
    ChunkMasks m;
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    m.ascii = bits(printable(x0), printable(x1));
    m.letter = bits(asciiLetter(x0), asciiLetter(x1));
    if (m.letter != 0) {
        m.lower = m.letter & bitPlane(x0, x1, 2);
        m.vowel = m.letter & ~bits(vowelNibbles(x0), vowelNibbles(x1));
    }
    const u64 b7 = bits(x0, x1);
    if (b7 == 0)
        return m;
    const u64 b6 = bitPlane(x0, x1, 1), b5 = bitPlane(x0, x1, 2), b4 = bitPlane(x0, x1, 3);
    m.cont = b7 & ~b6;
    m.lead2 = b7 & b6 & ~b5;
    m.lead3 = b7 & b6 & b5 & ~b4;
    m.lead4 = b7 & b6 & b5 & b4;
    m.pairs = bits(samePair(x0, p + 2), samePair(x1, p + 34));
    return m;
}

// The vector scan is compiled for these; the bit scans and counts of the
// chunk loop too, inlined into it.
#define GLIMWICK_VECTOR_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt")))

bool cpuHasVectorKernel() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return has;
}
#endif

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
            const char32_t c = nextUtf8(std::string_view(reinterpret_cast<const char*>(p), n), i);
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

// The 64 bytes of data from start and kReach more, or near the ends of what
// may be read a copy of them padded with bytes that belong to no run.
const unsigned char* chunkBytes(std::string_view data, std::ptrdiff_t start,
                                std::array<unsigned char, kChunk + kReach>& padded) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (start >= 0 && std::size_t(start) + kChunk + kReach <= data.size())
        return bytes + start;
    for (std::size_t k = 0; k < padded.size(); ++k) {
        const std::ptrdiff_t i = start + std::ptrdiff_t(k);
        padded[k] = i >= 0 && std::size_t(i) < data.size() ? bytes[i] : 0;
    }
    return padded.data();
}

// Bytes beyond ASCII that are no part of a UTF-8 sequence, among the
// kContext bytes from p (which may be read three bytes further). Bit by
// bit rather than byte by byte: in binary data, bytes beyond ASCII come at
// random, and a branch a byte would be mispredicted half the time.
struct StrayClasses {
    u64 high = 0, cont = 0, lead2 = 0, lead3 = 0, lead4 = 0;
};

std::size_t strayCount(const StrayClasses& m) {
    const u64 c1 = m.cont >> 1, c2 = m.cont >> 2, c3 = m.cont >> 3;
    const u64 two = m.lead2 & c1, three = m.lead3 & c1 & c2, four = m.lead4 & c1 & c2 & c3;
    const u64 sequences = two | (two << 1) | three | (three << 1) | (three << 2) | four |
                          (four << 1) | (four << 2) | (four << 3);
    return std::size_t(std::popcount(m.high & ~sequences & lowMask(kContext)));
}

#if GLIMWICK_HAVE_VECTOR_KERNEL
__attribute__((target("avx2"))) inline u64 topBitsEqual(__m256i x, char mask, char value) {
    return std::uint32_t(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(mask)), _mm256_set1_epi8(value))));
}

// The same 35 bytes as two loads: the kContext bytes from p, and those
// from p + 3 for the continuation bytes after them.
__attribute__((target("avx2,popcnt"))) std::size_t strayBytesVector(const unsigned char* p) {
    static_assert(kContext == 32);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i further = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 3));
    StrayClasses m;
    m.high = std::uint32_t(_mm256_movemask_epi8(x));
    m.cont = topBitsEqual(x, char(0xC0), char(0x80)) | topBitsEqual(further, char(0xC0), char(0x80))
                                                           << 3;
    m.lead2 = topBitsEqual(x, char(0xE0), char(0xC0));
    m.lead3 = topBitsEqual(x, char(0xF0), char(0xE0));
    m.lead4 = topBitsEqual(x, char(0xF8), char(0xF0));
    return strayCount(m);
}

bool cpuHasVectorKernel();
#endif

std::size_t strayBytes(const unsigned char* p) {
#if GLIMWICK_HAVE_VECTOR_KERNEL
    if (cpuHasVectorKernel())
        return strayBytesVector(p);
#endif
    StrayClasses m;
    for (std::size_t k = 0; k < kContext + 3; ++k) {
        const unsigned b = p[k];
        m.high |= u64(b >> 7) << k;
        m.cont |= u64((b & 0xC0) == 0x80) << k;
        m.lead2 |= u64((b & 0xE0) == 0xC0) << k;
        m.lead3 |= u64((b & 0xF0) == 0xE0) << k;
        m.lead4 |= u64((b & 0xF8) == 0xF0) << k;
    }
    return strayCount(m);
}

// Whether the eight bytes at p are all printable ASCII, at once.
inline bool allPrintableAscii(const unsigned char* p) {
    constexpr u64 kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    u64 x;
    std::memcpy(&x, p, 8);
    const u64 below = (x - kOnes * 0x20) & ~x & kHighs;  // a byte below 0x20
    const u64 above = (x | (x + kOnes)) & kHighs;        // a byte from 0x7F on
    return (below | above) == 0;
}

// Whether the run data[from, to) lies amid binary data on both sides:
// compressed or random bytes, whose short runs are chance.
bool amidBinary(std::string_view data, std::size_t from, std::size_t to) {
    if (from < kContext || to + kContext + 3 > data.size())
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    return strayBytes(p + from - kContext) >= kNoisyContext && strayBytes(p + to) >= kNoisyContext;
}

// The quick test for a short run, as the masks make it: four ASCII letters
// in a row, three in a run of seven or more (room for two words), or four
// bytes beyond ASCII in a row (two characters).
bool mayHoldWord(std::string_view run) {
    unsigned letters = 0, high = 0;
    bool word = false;
    for (const char ch : run) {
        const auto b = static_cast<unsigned char>(ch);
        high = b >= 0x80 ? high + 1 : 0;
        letters = unsigned((b | 0x20) - 'a') < 26u ? letters + 1 : 0;
        word |= letters >= 4 || (letters == 3 && run.size() >= 7) || high >= 4;
    }
    return word;
}

// The templates below serve one chunk as a 64-bit word and four as a
// vector of them. They never pass a vector by value, whose passing differs
// with and without AVX2: vectors go by reference, and come back in structs.

// The bytes of a chunk that may belong to a run. The chunks before and
// after give the bytes just beside it, so that a UTF-8 sequence across the
// chunk's edges is judged as a whole. Without a branch, so that it serves
// four chunks at once as well as one.
template <class Bits>
struct GoodBytesOf {
    Bits bits{};
};

template <class Bits>
GLIMWICK_ALWAYS_INLINE GoodBytesOf<Bits> goodBytesOf(const MasksOf<Bits>& before,
                                                     const MasksOf<Bits>& m,
                                                     const Bits& afterCont) {
    const Bits c1 = (m.cont >> 1) | (afterCont << 63);
    const Bits c2 = (m.cont >> 2) | (afterCont << 62);
    const Bits c3 = (m.cont >> 3) | (afterCont << 61);
    const Bits two = m.lead2 & c1, three = m.lead3 & c1 & c2, four = m.lead4 & c1 & c2 & c3;
    // Sequences that begin in the last three bytes before the chunk: a
    // window of those three bytes and the chunk's first ones.
    const Bits w = (before.cont >> 61) | (m.cont << 3);
    const Bits w1 = w >> 1, w2 = w >> 2, w3 = w >> 3;
    const Bits t2 = (before.lead2 >> 61) & w1;
    const Bits t3 = (before.lead3 >> 61) & w1 & w2;
    const Bits t4 = (before.lead4 >> 61) & w1 & w2 & w3;
    const Bits spill = (t2 << 1) | (t3 << 1) | (t3 << 2) | (t4 << 1) | (t4 << 2) | (t4 << 3);
    return {m.ascii | two | (two << 1) | three | (three << 1) | (three << 2) | four | (four << 1) |
            (four << 2) | (four << 3) | (spill >> 3)};
}

inline u64 goodBytes(const ChunkMasks& before, const ChunkMasks& m, const ChunkMasks& after) {
    const u64 leadsBefore = (before.lead2 | before.lead3 | before.lead4) >> 61;
    if ((m.lead2 | m.lead3 | m.lead4 | leadsBefore) == 0)
        return m.ascii;  // ASCII alone, as most text is
    return goodBytesOf<u64>(before, m, after.cont).bits;
}

// Where a run that lies inside the chunk may read as text: the starts of
// words of three and of four ASCII letters or more, shaped as words are
// (lower case, capitalised or all capitals) with a vowel, for any such word
// has a window of three or four letters that is; and the starts of two
// letters of one block of another script in a row (two-byte characters
// whose lead bytes differ in their lowest bit at most, or two longer
// characters), as one alone is common by chance. A run inside the chunk
// ends before its last byte, so no bit past the end is needed.
template <class Bits>
struct TextMarksOf {
    Bits words3{};
    Bits wordsOrPairs{};  // words of four, and pairs of letters beyond ASCII
};
using TextMarks = TextMarksOf<u64>;

template <class Bits>
GLIMWICK_ALWAYS_INLINE TextMarksOf<Bits> textMarksOf(const MasksOf<Bits>& m) {
    TextMarksOf<Bits> marks;
    const Bits letter = m.letter, lower = m.lower, upper = m.letter & ~m.lower, vowel = m.vowel;
    const Bits letters3 = letter & (letter >> 1) & (letter >> 2);
    const Bits lower2 = lower & (lower >> 1), upper3 = upper & (upper >> 1) & (upper >> 2);
    const Bits vowels3 = vowel | (vowel >> 1) | (vowel >> 2);
    marks.words3 = letters3 & ((lower2 >> 1) | upper3) & vowels3;
    const Bits lower3 = lower2 & (lower >> 2);
    marks.wordsOrPairs = marks.words3 & (letter >> 3) & ((lower3 >> 1) | (upper3 & (upper >> 3))) &
                         (vowels3 | (vowel >> 3));
    if constexpr (std::is_same_v<Bits, u64>) {
        if ((m.lead2 | m.lead3 | m.lead4) == 0)
            return marks;  // ASCII alone, as most text is
    }
    const Bits cont = m.cont;
    const Bits two = m.lead2 & (cont >> 1);
    const Bits three = m.lead3 & (cont >> 1) & (cont >> 2);
    const Bits four = m.lead4 & (cont >> 1) & (cont >> 2) & (cont >> 3);
    marks.wordsOrPairs |=
        (two & (two >> 2) & m.pairs) | (three & (three >> 3)) | (four & (four >> 4));
    return marks;
}

inline TextMarks textMarks(const ChunkMasks& m) {
    return textMarksOf<u64>(m);
}

// The runs of four bytes or more among `inner`, and the bits of those
// that need a closer look: runs with a word in them (of three letters
// only in runs of seven or more, room for two words), and every run of
// twelve, which is sure.
template <class Bits>
struct RunMarksOf {
    Bits runs{};
    Bits marks{};
};

template <class Bits>
GLIMWICK_ALWAYS_INLINE RunMarksOf<Bits> runMarksOf(const Bits& inner,
                                                   const TextMarksOf<Bits>& text) {
    const Bits long4 = inner & (inner >> 1) & (inner >> 2) & (inner >> 3);
    const Bits runs = long4 | (long4 << 1) | (long4 << 2) | (long4 << 3);
    const Bits long7 = long4 & (long4 >> 3);
    Bits runs7 = long7 | (long7 << 1);
    runs7 |= runs7 << 2;
    runs7 |= runs7 << 3;
    const Bits sure = long4 & (long4 >> 4) & (long4 >> 8);
    return {runs, (text.wordsOrPairs & runs) | (text.words3 & runs7) | sure};
}

// The masks of the 64 bytes from bit `from` (1 to 63) of chunk a on, read
// across into chunk b after it: those a word's marks are told by.
template <class Bits>
GLIMWICK_ALWAYS_INLINE MasksOf<Bits> masksAcross(const MasksOf<Bits>& a, const MasksOf<Bits>& b,
                                                 unsigned from) {
    MasksOf<Bits> window;
    forEachMask([&](auto field) GLIMWICK_ALWAYS_INLINE_LAMBDA {
        field(window) = (field(a) >> from) | (field(b) << (64 - from));
    });
    return window;
}

// Whether a short run that starts at bit from of chunk a and goes on into
// chunk b, length bytes in all, has the marks of a run that may read as
// text: the masks of the 64 bytes from its start, read across the two.
inline bool mayReadAsText(const ChunkMasks& a, const ChunkMasks& b, std::size_t from,
                          std::size_t length) {
    const TextMarks marks = textMarksOf<u64>(masksAcross<u64>(a, b, unsigned(from)));
    const u64 run = lowMask(length);
    return ((marks.wordsOrPairs | (length >= 7 ? marks.words3 : 0)) & run) != 0;
}

#if GLIMWICK_HAVE_VECTOR_KERNEL
// Four chunks judged at once, a lane each: in bytes that hold no text,
// most chunks need nothing but the bits that tell where the run under way
// stands, and judging them apart costs a branch each on whether a run
// crosses into the next one, a toss-up in random bytes.
using u64x4 = u64 __attribute__((vector_size(32)));
constexpr std::size_t kGroup = 4;
// After a group in which more than one chunk needed a look, as in text,
// this many chunks go one by one before a group is judged again.
constexpr std::size_t kTextChunks = 64;

__attribute__((target("avx2"))) GLIMWICK_ALWAYS_INLINE MasksOf<u64x4> lanesOf(const ChunkMasks* m) {
    MasksOf<u64x4> v;
    forEachMask([&](auto field) GLIMWICK_ALWAYS_INLINE_LAMBDA {
        field(v) = u64x4{field(m[0]), field(m[1]), field(m[2]), field(m[3])};
    });
    return v;
}

// Whether the run across the edge between each chunk and the one before
// needs a look: four bytes or more with a word in them, or twelve. It is
// judged in the 64 bytes around the edge, where a shorter run lies whole
// with the bytes that tell its marks; a run that reaches past them is long.
__attribute__((target("avx2"))) GLIMWICK_ALWAYS_INLINE u64x4 edgeLook(const MasksOf<u64x4>& before,
                                                                      const MasksOf<u64x4>& after,
                                                                      u64x4 goodBefore,
                                                                      u64x4 goodAfter) {
    // The 64 bytes around the edge: the last 32 of the one chunk and the
    // first 32 of the other.
    const MasksOf<u64x4> window = masksAcross(before, after, 32);
    const u64x4 good = (goodBefore >> 32) | (goodAfter << 32);
    // The run through bit 31, the last byte before the edge: up from it to
    // the first byte that is not good, and down from it likewise.
    u64x4 up = ~(good >> 31), down = ~(good << 32);
    for (const int shift : {1, 2, 4, 8, 16, 32}) {
        up |= up << shift;
        down |= down >> shift;
    }
    const u64x4 run = (~up << 31) | (~down >> 32);
    const u64x4 long4 = run & (run >> 1) & (run >> 2) & (run >> 3);
    const u64x4 long7 = long4 & (long4 >> 3);
    const u64x4 sure = long4 & (long4 >> 4) & (long4 >> 8);
    const TextMarksOf<u64x4> text = textMarksOf(window);
    const u64x4 word4 = u64x4((text.wordsOrPairs & run) != 0) & u64x4(long4 != 0);
    const u64x4 word3 = u64x4((text.words3 & run) != 0) & u64x4(long7 != 0);
    return word4 | word3 | u64x4(sure != 0);
}

// The good bytes of the four chunks m[1..4] (m[0] and m[5] are the chunks
// beside them; lastGood the good bytes of m[0]), and which of them need
// a look of their own: a run inside or across the edge with the chunk
// before that has a word in it or twelve bytes, or a chunk that is all
// run.
__attribute__((target("avx2"))) GLIMWICK_ALWAYS_INLINE unsigned judgeGroup(const ChunkMasks* m,
                                                                           u64 lastGood,
                                                                           u64* good) {
    const MasksOf<u64x4> previous = lanesOf(m), current = lanesOf(m + 1);
    const u64x4 g = goodBytesOf(previous, current, lanesOf(m + 2).cont).bits;
    const u64x4 before = u64x4{lastGood, g[0], g[1], g[2]};  // of the chunk before each
    // Smeared from the lowest and from the highest byte that is not good:
    // what stays clear is the run at the chunk's start and at its end.
    u64x4 fromLow = ~g, fromHigh = ~g;
    for (const int shift : {1, 2, 4, 8, 16, 32}) {
        fromLow |= fromLow << shift;
        fromHigh |= fromHigh >> shift;
    }
    const u64x4 runOn = -(before >> 63);  // the chunk before ends in a run: it goes on here
    const u64x4 inner = g & fromHigh & ~(~fromLow & runOn);
    const u64x4 marks = runMarksOf(inner, textMarksOf(current)).marks;
    const u64x4 allRun = u64x4(g == ~u64x4{});
    const u64x4 look = marks | edgeLook(previous, current, before, g) | allRun;
    std::memcpy(good, &g, sizeof g);
    return unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(__m256i(look != u64x4{}))));
}
#endif

}  // namespace

// Emits the runs of data[from, to), each piece of well-formed characters
// that is long enough, or reads like text where it does not lie amid binary.
void RunScanner::emit(std::string_view data, std::size_t from, std::size_t to) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t start = from, characters = 0;
    const auto flush = [&](std::size_t end) {
        if (characters >= MinRun &&
            (characters >= SureRun ||
             (looksLikeText(p + start, end - start) && !amidBinary(data, start, end))))
            sink_.line(data.substr(start, end - start));
    };
    for (std::size_t i = from; i < to;) {
        if (i + 8 <= to && allPrintableAscii(p + i)) {
            i += 8;
            characters += 8;
            continue;
        }
        const std::size_t length = characterAt(p + i, to - i);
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
    flush(to);
}

// The run under way ends at data[end]: judged and emitted.
void RunScanner::endRun(std::string_view data, std::size_t end) {
    active_ = false;
    if (kept_.empty()) {
        const std::string_view run = data.substr(runFrom_, end - runFrom_);
        if (run.size() >= SureRun || mayHoldWord(run))
            emit(data, runFrom_, end);
        return;
    }
    // Begun in an earlier scan: its bytes and those before it were kept;
    // the bytes after it are read as context too.
    kept_.append(data.substr(runFrom_, end - runFrom_));
    const std::size_t runEnd = kept_.size();
    const std::string_view run = std::string_view(kept_).substr(keptFrom_);
    if (run.size() >= SureRun || mayHoldWord(run)) {
        kept_.append(data.substr(end, kContext + 3));
        emit(kept_, keptFrom_, runEnd);
    }
    kept_.clear();
}

namespace {

// Where a piece of a long run that goes on past end is cut: before the last
// character that may be incomplete.
std::size_t pieceEnd(std::string_view bytes, std::size_t begin, std::size_t end) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t cut = end;
    while (cut > begin && cut + 4 > end && (p[cut - 1] & 0xC0) == 0x80)
        --cut;
    if (cut > begin && p[cut - 1] >= 0xC0)
        --cut;
    return cut;
}

}  // namespace

// The run under way has grown long by data[end]: a piece of it is handed on
// and the rest stays under way.
void RunScanner::handOnPiece(std::string_view data, std::size_t end) {
    if (kept_.empty()) {
        const std::size_t cut = pieceEnd(data, runFrom_, end);
        emit(data, runFrom_, cut);
        runFrom_ = cut;
        return;
    }
    keepRun(data, end);
}

// The scan ends at data[end] with a run under way: its bytes are kept for
// the next scan, after the bytes before it, or handed on in a piece once
// long enough.
void RunScanner::keepRun(std::string_view data, std::size_t end) {
    if (kept_.empty()) {
        const std::size_t context = std::min(runFrom_, kContext);
        kept_.assign(data.substr(runFrom_ - context, context));
        keptFrom_ = context;
    }
    kept_.append(data.substr(runFrom_, end - runFrom_));
    runFrom_ = end;
    if (kept_.size() - keptFrom_ < MaxRunBytes)
        return;
    const std::size_t cut = pieceEnd(kept_, keptFrom_, kept_.size());
    emit(kept_, keptFrom_, cut);
    const std::size_t context = std::min(cut, kContext);
    kept_.erase(0, cut - context);
    keptFrom_ = context;
}

void RunScanner::breakRun() {
    if (active_) {
        const std::string_view run = std::string_view(kept_).substr(keptFrom_);
        if (run.size() >= SureRun || mayHoldWord(run))
            emit(kept_, keptFrom_, kept_.size());
    }
    kept_.clear();
    active_ = false;
}

// One chunk: the run under way from the chunk before ends or goes on, the
// runs inside the chunk that may read as text are emitted, and a run that
// reaches the chunk's end goes on. Branches only where a run needs a look:
// in random bytes whether a run crosses into the next chunk is a toss-up.
__attribute__((always_inline)) inline void RunScanner::scanChunk(std::string_view data,
                                                                 std::size_t at, std::size_t n,
                                                                 const ChunkMasks& before,
                                                                 const ChunkMasks& masks,
                                                                 u64 good) {
    good &= lowMask(n);
    const std::size_t lead = std::size_t(std::countr_one(good));
    if (active_) {
        if (lead >= n) {
            if (keptRun() + (at + n - runFrom_) >= MaxRunBytes)
                handOnPiece(data, at + n);
            return;
        }
        const std::size_t length = at + lead - runFrom_;
        if (!kept_.empty() || length >= SureRun || runFrom_ >= at)
            endRun(data, at + lead);
        else if (length >= MinRun && mayReadAsText(before, masks, runFrom_ + kChunk - at, length))
            emit(data, runFrom_, at + lead);
        active_ = false;
        good &= ~lowMask(lead);
    }
    kept_.clear();
    // The run that reaches the chunk's end, from trailStart on.
    const std::size_t trailStart = std::size_t(std::bit_width(~good & lowMask(n)));
    // Only runs with a word in them, or long ones, need a closer look:
    // visit those marks rather than every run, which random bytes hold
    // many of.
    const RunMarksOf<u64> found = runMarksOf(good & lowMask(trailStart), textMarks(masks));
    const u64 runs = found.runs;
    u64 marks = found.marks;
    while (marks != 0) {
        const std::size_t m = std::size_t(__builtin_ctzll(marks));
        const std::size_t s = std::size_t(std::bit_width(~runs & lowMask(m)));
        const std::size_t length = std::size_t(std::countr_one(runs >> s));
        emit(data, at + s, at + s + length);
        marks &= ~(lowMask(length) << s);
    }
    active_ = trailStart < n;
    runFrom_ = at + trailStart;
}

#if GLIMWICK_HAVE_VECTOR_KERNEL
// Where the run under way stands after a chunk of a group that needed no
// look of its own, from its good bytes (never all good: such a chunk needs
// one).
void RunScanner::settleAfter(std::size_t at, unsigned long long good) {
    active_ = good >> 63 != 0;
    runFrom_ = at + kChunk - std::size_t(std::countl_one(good));
}

// The chunks of a group that need a look of their own, in order; those
// between them only move the run under way on.
void RunScanner::scanGroup(std::string_view data, std::size_t at, const ChunkMasks* masks,
                           const unsigned long long* good, unsigned look) {
    for (std::size_t k = 0; k < kGroup; ++k) {
        if ((look >> k & 1) == 0)
            continue;
        if (k > 0 && (look >> (k - 1) & 1) == 0)
            settleAfter(at + (k - 1) * kChunk, good[k - 1]);
        scanChunk(data, at + k * kChunk, kChunk, masks[k], masks[k + 1], good[k]);
    }
    if ((look >> (kGroup - 1) & 1) == 0)
        settleAfter(at + (kGroup - 1) * kChunk, good[kGroup - 1]);
}
#endif

// The chunks of data[from, to), each classified once, with its neighbours'
// masks at hand: the same loop twice, so that the vector one is compiled
// for the vector unit as a whole. The vector one judges four chunks at a
// time where it can, but not the first, which ends the run an earlier scan
// left under way, nor text, where nearly every chunk needs a look.
#if GLIMWICK_HAVE_VECTOR_KERNEL
GLIMWICK_VECTOR_TARGET void RunScanner::scanVector(std::string_view data, std::size_t from,
                                                   std::size_t to) {
    runFrom_ = from;  // a run under way goes on from here
    std::array<unsigned char, kChunk + kReach> padded;
    // m[0] the chunk before, m[1] the one at `at`, then those after it.
    std::array<ChunkMasks, kGroup + 2> m;
    const auto classify = [&](std::ptrdiff_t chunk) __attribute__((target("avx2"))) {
        return classifyVector(chunkBytes(data, chunk, padded));
    };
    m[0] = classify(std::ptrdiff_t(from) - std::ptrdiff_t(kChunk));
    m[1] = classify(std::ptrdiff_t(from));
    u64 lastGood = 0;          // of the chunk before `at`, once there is one
    std::size_t oneByOne = 1;  // chunks to scan alone before judging a group again
    std::size_t at = from;
    while (at + kChunk <= to) {
        if (oneByOne == 0 && at + kGroup * kChunk <= to && kept_.empty()) {
            for (std::size_t k = 1; k <= kGroup; ++k)
                m[k + 1] = classify(std::ptrdiff_t(at + k * kChunk));
            std::array<u64, kGroup> good;
            const unsigned look = judgeGroup(m.data(), lastGood, good.data());
            if (look == 0)
                settleAfter(at + (kGroup - 1) * kChunk, good[kGroup - 1]);
            else
                scanGroup(data, at, m.data(), good.data(), look);
            if (std::popcount(look) > 1)
                oneByOne = kTextChunks;
            lastGood = good[kGroup - 1];
            m[0] = m[kGroup];
            m[1] = m[kGroup + 1];
            at += kGroup * kChunk;
            continue;
        }
        m[2] = classify(std::ptrdiff_t(at + kChunk));
        lastGood = goodBytes(m[0], m[1], m[2]);
        scanChunk(data, at, kChunk, m[0], m[1], lastGood);
        m[0] = m[1];
        m[1] = m[2];
        at += kChunk;
        oneByOne -= oneByOne > 0;
    }
    if (at < to) {
        m[2] = classify(std::ptrdiff_t(at + kChunk));
        scanChunk(data, at, to - at, m[0], m[1], goodBytes(m[0], m[1], m[2]));
    }
    if (active_)
        keepRun(data, to);
}
#endif

void RunScanner::scanScalar(std::string_view data, std::size_t from, std::size_t to) {
    runFrom_ = from;
    std::array<unsigned char, kChunk + kReach> padded;
    ChunkMasks before = classifyScalar(chunkBytes(data, std::ptrdiff_t(from) - kChunk, padded));
    ChunkMasks current = classifyScalar(chunkBytes(data, std::ptrdiff_t(from), padded));
    for (std::size_t at = from; at < to; at += kChunk) {
        const ChunkMasks after =
            classifyScalar(chunkBytes(data, std::ptrdiff_t(at + kChunk), padded));
        scanChunk(data, at, std::min(kChunk, to - at), before, current,
                  goodBytes(before, current, after));
        before = current;
        current = after;
    }
    if (active_)
        keepRun(data, to);
}

void RunScanner::scan(std::string_view data, std::size_t from, std::size_t to) {
    if (from >= to)
        return;
#if GLIMWICK_HAVE_VECTOR_KERNEL
    if (cpuHasVectorKernel()) {
        scanVector(data, from, to);
        return;
    }
#endif
    scanScalar(data, from, to);
}

}  // namespace glimwick::recovery
