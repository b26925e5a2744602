#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "recovery/LineSink.h"

namespace glimwick::recovery {

struct ChunkMasks;  // the classes of 64 bytes, a bit a byte

// The text of bytes that no part claims: runs of at least MinRun printable
// characters (ASCII from space to tilde, tab, and well-formed UTF-8 sequences
// of characters that are not controls), one run to a line; a run shorter
// than SureRun only when it reads like text. Every other byte
// ends a run, so LF, CR and CR LF end lines. Scans 64 bytes at a time with
// bit masks, so bytes that hold no run cost no branch each, and a run is
// looked at closely only when its masks show a word in it or its length
// makes it sure.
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
    // sequence that straddles its ends, the bytes beside a short run), never
    // emitted.
    void scan(std::string_view data, std::size_t from, std::size_t to);
    // The next bytes do not follow on: the run under way ends here.
    void breakRun();

private:
    void scanVector(std::string_view data, std::size_t from, std::size_t to);
    void scanScalar(std::string_view data, std::size_t from, std::size_t to);
    void scanChunk(std::string_view data, std::size_t at, std::size_t n, const ChunkMasks& before,
                   const ChunkMasks& masks, unsigned long long good);
    void scanGroup(std::string_view data, std::size_t at, const ChunkMasks* masks,
                   const unsigned long long* good, unsigned look);
    void settleAfter(std::size_t at, unsigned long long good);
    void endRun(std::string_view data, std::size_t end);
    void handOnPiece(std::string_view data, std::size_t end);
    void keepRun(std::string_view data, std::size_t end);
    void emit(std::string_view data, std::size_t from, std::size_t to);

    LineSink& sink_;
    // The run under way: begun in an earlier call, its bytes are kept_ from
    // keptFrom_ on, after some of the bytes before it; in this call, those
    // of data from runFrom_ on.
    std::size_t keptRun() const { return kept_.empty() ? 0 : kept_.size() - keptFrom_; }
    std::string kept_;
    std::size_t keptFrom_ = 0;
    std::size_t runFrom_ = 0;
    bool active_ = false;
};

}  // namespace glimwick::recovery
