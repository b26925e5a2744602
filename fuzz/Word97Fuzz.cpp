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

// Both starts and both ways of cutting come through here; only the piece list and the start differ
// between calls.
fuzzing::Decoded decode(std::string_view bytes, const std::vector<std::size_t>& pieces,
                        Word97Start start) {
    return fuzzing::decodeInPieces(bytes, pieces, [&](LineSink& sink) {
        return makeWord97Decoder(sink, nullptr, 0, 0, start);
    });
}

const std::string& sample() {
    // Built on the first call and kept, so later inputs reuse the same bytes.
    static const std::string bytes = samples::sampleFile().bytes();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzzing::makeFuzzInput(data, size, sample());
    for (const Word97Start start : {Word97Start::CompoundFile, Word97Start::WordStream}) {
        // The Word stream start skips the first three sectors. A shorter input is passed whole,
        // because substr throws when its position lies past the end; at exactly three sectors the
        // view is empty.
        const std::string_view bytes =
            start == Word97Start::CompoundFile || input.bytes.size() < 3 * samples::SectorSize
                ? std::string_view(input.bytes)
                : std::string_view(input.bytes).substr(3 * samples::SectorSize);
        const fuzzing::Decoded whole = decode(bytes, {}, start);
        const fuzzing::Decoded pieces = decode(bytes, input.pieces, start);
        // The decoder must also take the same number of bytes either way, with no allowance for
        // reading ahead.
        if (pieces.lines != whole.lines || pieces.taken != whole.taken)
            std::abort();
    }
    return 0;
}
