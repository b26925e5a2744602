// Inputs the benchmarks share: bytes that hold no text, and text that is all
// text; and zlib alone inflating a raw deflate stream, the ceiling to compare with.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace glimwick::bench {

// The same bytes every run, so that figures compare between runs.
inline std::string randomBytes(std::size_t size) {
    std::mt19937_64 random(42);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const auto word = random();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            bytes[i + j] = char(word >> (8 * j));
    }
    return bytes;
}

// Plain prose with DOS line ends, repeated to size bytes.
inline std::string proseText(std::size_t size) {
    const std::string paragraph =
        "The quick brown fox jumps over the lazy dog, again and again. 0123456789!\r\n";
    std::string text;
    while (text.size() < size)
        text += paragraph;
    text.resize(size);
    return text;
}

// Inflates a raw deflate stream with zlib alone into a reused buffer of
// bufferSize bytes; returns the bytes it made.
inline std::uint64_t zlibInflateAll(const std::string& packed, std::size_t bufferSize) {
    std::vector<Bytef> out(bufferSize);
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = uInt(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = out.data();
        zs.avail_out = uInt(out.size());
        rc = inflate(&zs, Z_NO_FLUSH);
    }
    const std::uint64_t made = zs.total_out;
    inflateEnd(&zs);
    return made;
}

}  // namespace glimwick::bench
