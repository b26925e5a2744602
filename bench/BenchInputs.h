// Inputs the benchmarks share: bytes that hold no text, and text that is all text.
#pragma once

#include <cstddef>
#include <random>
#include <string>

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

}  // namespace glimwick::bench
