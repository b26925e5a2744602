#pragma once

// Shared by the decoders' fuzz targets: the input either stands as it is or
// damages a built-in sample (so that the fuzzer starts from a real file),
// and is fed in pieces whose sizes the input chooses too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "recovery/LineSink.h"
#include "recovery/RawPartDecoder.h"

namespace glimwick::recovery::fuzzing {

struct FuzzInput {
    std::string bytes;
    std::vector<std::size_t> pieces;  // sizes to feed in, the rest at the end
};

// Layout: two bytes seed the piece sizes; one byte chooses: even, the rest
// is the file; odd, the rest is damage to sample: a cut length (2 bytes),
// then patches of an offset (2 bytes) and a value (1 byte).
inline FuzzInput makeFuzzInput(const std::uint8_t* data, std::size_t size,
                               std::string_view sample) {
    FuzzInput input;
    if (size < 3)
        return input;
    const unsigned seed = data[0] | (data[1] << 8);
    const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    if (data[2] % 2 == 0) {
        input.bytes = rest;
    } else {
        input.bytes = sample;
        std::size_t at = 0;
        if (rest.size() >= 2) {
            const std::size_t cut = std::uint8_t(rest[0]) | (std::uint8_t(rest[1]) << 8);
            if (cut != 0 && cut < input.bytes.size() * 2)
                input.bytes.resize(cut * input.bytes.size() / (2 * 65536) + cut % 64);
            at = 2;
        }
        for (; at + 3 <= rest.size() && !input.bytes.empty(); at += 3) {
            const std::size_t offset =
                (std::uint8_t(rest[at]) | (std::uint8_t(rest[at + 1]) << 8)) * 7;
            input.bytes[offset % input.bytes.size()] = rest[at + 2];
        }
    }
    input.pieces = glimwick::fuzzing::pieceSizes(seed, input.bytes.size(), 3000);
    return input;
}

struct Lines : LineSink {
    std::vector<std::string> lines;
    void line(std::string_view utf8) override { lines.emplace_back(utf8); }
};

struct Decoded {
    std::vector<std::string> lines;
    std::size_t taken = 0;
};

// Feeds bytes in the given pieces, then the rest, to the decoder makeDecoder
// starts on a sink, as the engine feeds it: a piece taken short ends it.
template <typename MakeDecoder>
Decoded decodeInPieces(std::string_view bytes, const std::vector<std::size_t>& pieces,
                       MakeDecoder makeDecoder) {
    Decoded result;
    Lines sink;
    auto decoder = makeDecoder(sink);
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
        const std::size_t taken = decoder->feed(bytes.substr(at, piece));
        result.taken += taken;
        at += piece;
        if (taken < piece)
            break;
    }
    if (at < bytes.size() && result.taken == at)
        result.taken += decoder->feed(bytes.substr(at));
    decoder->finish();
    result.lines = std::move(sink.lines);
    return result;
}

}  // namespace glimwick::recovery::fuzzing
