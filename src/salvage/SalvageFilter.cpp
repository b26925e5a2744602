#include "salvage/SalvageFilter.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#define GLIMWICK_HAVE_VECTOR_KERNEL 1
#endif

namespace glimwick {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr std::size_t kChunk = 32;

#if GLIMWICK_HAVE_VECTOR_KERNEL

// For a mask of 8 kept bytes, the shuffle that packs them to the front: one
// table for the lower 8 bytes of a 16-byte lane, one for the upper 8.
struct PackTables {
    alignas(16) std::uint8_t lower[256][8];
    alignas(16) std::uint8_t upper[256][8];
};

constexpr PackTables makePackTables() {
    PackTables tables{};
    for (int mask = 0; mask < 256; ++mask) {
        int out = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (mask & (1 << bit)) {
                tables.lower[mask][out] = static_cast<std::uint8_t>(bit);
                tables.upper[mask][out] = static_cast<std::uint8_t>(bit + 8);
                ++out;
            }
        }
        for (; out < 8; ++out)
            tables.lower[mask][out] = tables.upper[mask][out] = 0x80;
    }
    return tables;
}

constexpr PackTables kPack = makePackTables();

bool cpuHasVectorKernel() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}

// Membership of many bytes at once, by nibbles: byte (h << 4 | l), h < 8, is
// kept when bit h of byLow[l] is set. Both sets lie below 0x80, and a high
// nibble of 8 or more selects no bit at all.
struct NibbleTables {
    alignas(16) std::uint8_t byLow[16];
    alignas(16) std::uint8_t byHigh[16];
};

NibbleTables makeNibbleTables(const MembershipTable& keep) {
    NibbleTables t{};
    for (int b = 0; b < 0x100; ++b) {
        if (!keep[b])
            continue;
        if (b >= 0x80)
            throw std::logic_error("the vector kernel only handles ASCII sets");
        t.byLow[b & 0x0F] |= static_cast<std::uint8_t>(1u << (b >> 4));
    }
    for (int h = 0; h < 8; ++h)
        t.byHigh[h] = static_cast<std::uint8_t>(1u << h);
    return t;
}

const NibbleTables& nibbleTablesOf(const MembershipTable& keep) {
    static const NibbleTables printable = makeNibbleTables(membershipOf(ImportSet::PrintableSet));
    static const NibbleTables letters = makeNibbleTables(membershipOf(ImportSet::LetterSet));
    return &keep == &membershipOf(ImportSet::LetterSet) ? letters : printable;
}

__attribute__((target("avx2,popcnt"))) inline std::size_t packEight(__m128i lane,
                                                                    const std::uint8_t* shuffle,
                                                                    unsigned mask, char* pending,
                                                                    std::size_t n) {
    const __m128i packed =
        _mm_shuffle_epi8(lane, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shuffle)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pending + n), packed);
    return n + static_cast<std::size_t>(_mm_popcnt_u32(mask));
}

// Packs the kept bytes of 32-byte chunks into pending, as long as a chunk holds
// no CR and cannot reach the length limit. Returns the new pending length and
// advances position past the chunks it took.
__attribute__((target("avx2,popcnt"))) std::size_t packChunks(const unsigned char*& position,
                                                              const unsigned char* end,
                                                              char* pending, std::size_t n,
                                                              const NibbleTables& tables) {
    // A local copy: stores through pending may alias the caller's pointer,
    // which would force a reload after every chunk.
    const unsigned char* p = position;
    const __m256i byLow =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.byLow)));
    const __m256i byHigh = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(tables.byHigh)));
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    const __m256i carriageReturn = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
    const __m256i zero = _mm256_setzero_si256();

    while (static_cast<std::size_t>(end - p) >= kChunk &&
           n + kChunk <= SalvageFilter::LineLengthLimit) {
        _mm_prefetch(reinterpret_cast<const char*>(p) + 1024, _MM_HINT_T0);
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, carriageReturn)) != 0)
            break;
        const __m256i low = _mm256_shuffle_epi8(byLow, _mm256_and_si256(bytes, lowNibble));
        const __m256i high =
            _mm256_shuffle_epi8(byHigh, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibble));
        const unsigned kept = ~static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(low, high), zero)));

        const __m128i first = _mm256_castsi256_si128(bytes);
        const __m128i second = _mm256_extracti128_si256(bytes, 1);
        const unsigned m0 = kept & 0xFF, m1 = (kept >> 8) & 0xFF;
        const unsigned m2 = (kept >> 16) & 0xFF, m3 = kept >> 24;
        n = packEight(first, kPack.lower[m0], m0, pending, n);
        n = packEight(first, kPack.upper[m1], m1, pending, n);
        n = packEight(second, kPack.lower[m2], m2, pending, n);
        n = packEight(second, kPack.upper[m3], m3, pending, n);
        p += kChunk;
    }
    position = p;
    return n;
}

#endif

}  // namespace

SalvageFilter::SalvageFilter(ImportSet set, LineReceiver receiver)
    : keep_(&membershipOf(set)), receiver_(std::move(receiver)) {}

void SalvageFilter::requireUsable() const {
    if (spent_)
        throw std::logic_error("SalvageFilter used after Finish or a failed receiver");
}

void SalvageFilter::emitPending(std::size_t length) {
    length_ = 0;
    try {
        receiver_(std::string_view(pending_.data(), length));
    } catch (...) {
        spent_ = true;
        throw;
    }
}

void SalvageFilter::Feed(std::string_view block) {
    requireUsable();
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    const auto* const end = p + block.size();
    const MembershipTable& keep = *keep_;
    char* const pending = pending_.data();
    std::size_t n = length_;
#if GLIMWICK_HAVE_VECTOR_KERNEL
    const NibbleTables* tables = cpuHasVectorKernel() ? &nibbleTablesOf(keep) : nullptr;
#endif

    while (p != end) {
#if GLIMWICK_HAVE_VECTOR_KERNEL
        if (tables) {
            n = packChunks(p, end, pending, n, *tables);
            if (p == end)
                break;
        }
#endif
        // Byte by byte through the chunk that held a CR or reached the limit.
        const auto* const stop = end - p > std::ptrdiff_t(kChunk) ? p + kChunk : end;
        while (p != stop) {
            const unsigned char b = *p++;
            pending[n] = static_cast<char>(b);
            n += keep[b];
            if (b == kCarriageReturn || n > LineLengthLimit) {
                emitPending(n);
                n = 0;
            }
        }
    }
    length_ = n;
}

void SalvageFilter::Finish() {
    requireUsable();
    spent_ = true;
    if (length_ > 0) {
        const std::size_t n = length_;
        length_ = 0;
        receiver_(std::string_view(pending_.data(), n));
    }
}

}  // namespace glimwick
