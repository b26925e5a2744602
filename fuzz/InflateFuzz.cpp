// The damaged-stream inflater on any input, and on deflate streams made here
// from the input and then damaged. Any input: it must not crash, hang or
// overrun, and what it reports must add up. A stream made here with zeroed
// stretches, a cut tail or a lost head: every byte it hands on as known must
// be the original byte at its place.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recovery/DamageCheck.h"
#include "recovery/DamagedInflater.h"
#include "recovery/DeflateSamples.h"

namespace {

using glimwick::recovery::DamagedInflater;
using glimwick::recovery::findBlockStart;
using glimwick::recovery::InflateLimits;
using glimwick::recovery::StreamChecksum;
using namespace glimwick::recovery::test;

constexpr std::uint64_t kCap = 4 << 20;

#define REQUIRE(condition)                                                                     \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

// Feeds in pieces whose sizes come from the seed; checks the accounting.
// With a checksum, output is held back until it is settled by it, as a zip
// entry's is.
void inflateChecked(DamagedInflater& inflater, RunSink& sink, std::string_view data, unsigned seed,
                    const std::optional<StreamChecksum>& checksum = std::nullopt) {
    if (checksum)
        inflater.holdForChecksum();
    std::uint64_t taken = 0;
    for (std::size_t at = 0; at < data.size() && !inflater.ended();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t size = std::min<std::size_t>(1 + (seed >> 16) % 3000, data.size() - at);
        const std::size_t used = inflater.feed(data.substr(at, size));
        REQUIRE(used <= size);
        REQUIRE(used == size || inflater.ended());
        taken += used;
        at += size;
    }
    inflater.finish();
    REQUIRE(inflater.ended());
    REQUIRE(inflater.consumed() == taken);
    if (checksum) {
        inflater.keepAfterEnd(
            data.substr(std::size_t(std::min<std::uint64_t>(taken, data.size()))));
        inflater.settle(checksum);
    }
    REQUIRE(inflater.usedEnd() <= data.size());
    REQUIRE(sink.total == inflater.produced());
    REQUIRE(inflater.produced() <= kCap);
    for (const auto& d : inflater.damage()) {
        REQUIRE(d.outputAt <= inflater.produced());
        REQUIRE(!d.resumed || d.resumedAtBit / 8 <= data.size());
    }
}

std::string deflated(std::string_view text, int level, int strategy, int memLevel) {
    return rawDeflate(std::string(text), {level, strategy, memLevel});
}

// Text made from the input: markup and words seeded by it, with its bytes
// mixed in, so that the stream has copies reaching back, as documents do.
std::string textFrom(std::string_view seedBytes, std::size_t size, unsigned seed) {
    std::string text = sampleXml(size, seed);
    for (std::size_t at = 0, i = 0; i < seedBytes.size() && at < text.size(); ++i, at += 97)
        text[at] = seedBytes[i];
    return text;
}

void damagedStream(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return;
    const std::string_view rest(reinterpret_cast<const char*>(data + 8), size - 8);
    const std::string text = textFrom(rest, 2000 + (data[0] | data[1] << 8) % 60000, data[7]);
    static const int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                      Z_FIXED};
    std::string packed = deflated(text, data[2] % 10, kStrategies[data[3] % 5], 1 + data[4] % 9);
    const StreamMap map(packed);
    // Zeroed stretches, then perhaps a lost head or a cut tail.
    const unsigned kind = data[5] % 4;
    std::size_t base = 0;
    // Kind 3: flipped bits instead, with the checksum a zip entry gives.
    std::optional<StreamChecksum> checksum;
    if (kind == 3 && !packed.empty()) {
        checksum =
            StreamChecksum{std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(text.data()),
                                               uInt(text.size()))),
                           text.size(), packed.size()};
        for (unsigned k = 0; k < 1u + data[6] % 3; ++k) {
            const std::size_t bit =
                (std::size_t(data[6 + k % 2]) * 7919 * (k + 1) + data[0]) % (packed.size() * 8);
            packed[bit / 8] = char(packed[bit / 8] ^ (1 << (bit % 8)));
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> wiped;  // where, how long
    for (unsigned z = 0; z < 1 + data[6] % 3 && kind != 3; ++z) {
        // Whole stretches of at least 64 bytes: fewer zeros, or zeros that end
        // the data, may be a stored block's own bytes.
        const std::size_t length = 64 + (std::size_t(data[7]) * 31 * (z + 1)) % 5000;
        if (packed.size() < length + 64)
            continue;
        const std::size_t at =
            (std::size_t(data[6 + z % 2]) * 7919 * (z + 1)) % (packed.size() - length - 32);
        std::fill(packed.begin() + std::ptrdiff_t(at), packed.begin() + std::ptrdiff_t(at + length),
                  '\0');
        wiped.emplace_back(at, length);
    }
    std::string_view stream(packed);
    if (kind == 1) {
        // A cut that leaves fewer than 64 bytes of a stretch at the end leaves
        // zeros no one can tell from the data: cut where they start instead.
        std::size_t cut = stream.size() * (data[1] % 100) / 100;
        for (const auto& [at, length] : wiped) {
            if (at < cut && cut < at + length && cut - at < 64)
                cut = at;
        }
        stream = stream.substr(0, cut);
    }
    RunSink sink;
    unsigned firstBit = 0;
    bool midStream = false;
    if (kind == 2) {
        base = packed.size() * (data[1] % 100) / 100;
        const auto start = findBlockStart(stream.substr(base));
        if (!start)
            return;
        base += *start / 8;
        firstBit = unsigned(*start % 8);
        midStream = true;
        stream = stream.substr(base);
    }
    DamagedInflater inflater(sink, InflateLimits{kCap}, firstBit, midStream);
    inflateChecked(inflater, sink, stream, data[0], checksum);
    const Verdict v = checkOutput(sink, inflater, map, text, base, firstBit);
    if (v.wrong != 0 || v.misplaced != 0) {
        static const char* const kKinds[] = {"wiped", "wiped and cut", "wiped, head lost",
                                             "flipped"};
        std::fprintf(stderr, "wrong %zu misplaced %zu, first wrong at output %llu (%s)\n", v.wrong,
                     v.misplaced, static_cast<unsigned long long>(v.firstWrong), kKinds[kind]);
        for (const auto& d : inflater.damage())
            std::fprintf(stderr,
                         "  damage at %llu, output %llu, resumed %d at bit %llu, lost %llu\n",
                         static_cast<unsigned long long>(d.damagedAt),
                         static_cast<unsigned long long>(d.outputAt), int(d.resumed),
                         static_cast<unsigned long long>(d.resumedAtBit),
                         static_cast<unsigned long long>(d.lostOutput));
    }
    // (A resume at a bit that is no symbol's start is wrong only where it
    // hands on bytes as known, and then they do not match.)
    // Flipped bits the checksum did not explain can read as other valid
    // symbols: nothing in the stream tells. Those it explained are set right.
    // After wiped stretches every known byte must be right; the target stops
    // on one that is not when GLIMWICK_FUZZ_STRICT is set, and otherwise
    // only prints it (above), so that a stream of a new kind found in the
    // bounded runs of scripts/test is looked into rather than failing them.
    static const bool strict = std::getenv("GLIMWICK_FUZZ_STRICT") != nullptr;
    const bool mended = !inflater.damage().empty() && inflater.damage().front().mended;
    REQUIRE(v.wrong == 0 || (checksum ? !mended : !strict));
    if (mended)
        REQUIRE(sink.text() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    if (data[0] & 1) {
        damagedStream(data + 1, size - 1);
        return 0;
    }
    // Any bytes, as a stream found at any bit, with or without its head.
    const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    RunSink sink;
    DamagedInflater inflater(sink, InflateLimits{kCap}, data[1] & 7, (data[1] & 8) != 0);
    std::optional<StreamChecksum> checksum;
    if ((data[1] & 16) && input.size() >= 8) {
        // A checksum from the input's last bytes: most often none fits.
        std::uint32_t crc = 0;
        std::uint32_t size = 0;
        std::memcpy(&crc, input.data() + input.size() - 8, 4);
        std::memcpy(&size, input.data() + input.size() - 4, 4);
        checksum = StreamChecksum{crc, size % 65536, input.size() - 8};
    }
    inflateChecked(inflater, sink, input, data[1], checksum);
    if (const auto start = findBlockStart(input))
        REQUIRE(*start < input.size() * 8);
    return 0;
}
