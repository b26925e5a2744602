// Decodes a Word 97 file whole and in pieces, from the compound file's start
// and from the Word stream's, and checks that the pieces change nothing.
#include <cstdlib>
#include <string>
#include <vector>

#include "RecoveryFuzzInput.h"
#include "recovery/Word97Sample.h"
#include "recovery/word97/Word97Decoder.h"

namespace {

using namespace glimwick::recovery;

struct Lines : LineSink {
    std::vector<std::string> lines;
    void line(std::string_view utf8) override { lines.emplace_back(utf8); }
};

struct Result {
    std::vector<std::string> lines;
    std::size_t taken = 0;
};

Result decode(std::string_view bytes, const std::vector<std::size_t>& pieces, Word97Start start) {
    Result result;
    Lines sink;
    auto decoder = makeWord97Decoder(sink, nullptr, 0, 0, start);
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

const std::string& sample() {
    static const std::string bytes = samples::sampleFile().bytes();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzzing::makeFuzzInput(data, size, sample());
    for (const Word97Start start : {Word97Start::CompoundFile, Word97Start::WordStream}) {
        const std::string_view bytes =
            start == Word97Start::CompoundFile || input.bytes.size() < 3 * samples::SectorSize
                ? std::string_view(input.bytes)
                : std::string_view(input.bytes).substr(3 * samples::SectorSize);
        const Result whole = decode(bytes, {}, start);
        const Result pieces = decode(bytes, input.pieces, start);
        if (pieces.lines != whole.lines || pieces.taken != whole.taken)
            std::abort();
    }
    return 0;
}
