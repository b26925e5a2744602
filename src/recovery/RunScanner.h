#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "recovery/LineSink.h"

namespace glimwick::recovery {

// The text of bytes that no part claims: runs of at least MinRun printable
// characters (ASCII from space to tilde, tab, and well-formed UTF-8 sequences
// of characters that are not controls), one run to a line; a run shorter
// than SureRun only when it reads like text. Every other byte
// ends a run, so LF, CR and CR LF end lines. Scans 64 bytes at a time with
// bit masks, so bytes that hold no run cost no branch each.
class RunScanner {
public:
    static constexpr std::size_t MinRun = 4;
    // A shorter run is kept only when it reads like text: compressed and
    // random data hold short runs by chance, and they are noise.
    static constexpr std::size_t SureRun = 12;
    static constexpr std::size_t MaxRunBytes = 64 * 1024;  // a longer run goes on in pieces

    explicit RunScanner(LineSink& sink) : sink_(sink) {}

    // Scans data[from, to), the bytes that follow those of the previous call.
    // The bytes of data around that range are read as context only (a UTF-8
    // sequence that straddles its ends), never emitted.
    void scan(std::string_view data, std::size_t from, std::size_t to);
    // The next bytes do not follow on: the run under way ends here.
    void breakRun();

private:
    template <typename Classify>
    void scanBlocks(std::string_view data, std::size_t from, std::size_t to, Classify classify);
    void scanVector(std::string_view data, std::size_t from, std::size_t to);
    void scanChunk(const unsigned char* chunk, std::size_t n, unsigned long long good,
                   unsigned long long wordish);
    void emit(const unsigned char* p, std::size_t n);
    void append(const unsigned char* p, std::size_t n);

    LineSink& sink_;
    std::string run_;  // a run that reaches the end of the bytes scanned so far
    bool active_ = false;
};

}  // namespace glimwick::recovery
