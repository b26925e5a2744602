// Throughput of the salvage filter, the core of every import.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchInputs.h"
#include "salvage/SalvageFilter.h"

namespace {

using glimwick::ImportSet;
using glimwick::SalvageFilter;
using glimwick::bench::proseText;
using glimwick::bench::randomBytes;

// A new filter is built in each iteration, so no state carries over from one pass to the next, and
// its construction and Finish count in the measured time.
void runFilter(benchmark::State& state, const std::string& input, ImportSet set) {
    std::size_t lines = 0;
    for (auto _ : state) {
        SalvageFilter filter(set, [&lines](std::string_view line) {
            benchmark::DoNotOptimize(line.data());
            ++lines;
        });
        // Blocks of the size an import reads.
        for (std::size_t at = 0; at < input.size(); at += 2048) {
            // The view copies nothing, and substr shortens the last block when the size is no
            // multiple of 2048: 5000 bytes go in as 2048, 2048 and 904.
            filter.Feed(std::string_view(input).substr(at, 2048));
        }
        filter.Finish();
    }
    benchmark::DoNotOptimize(lines);
    // Both factors are widened before multiplying, so that many passes over 64 MiB cannot overflow
    // a 32-bit type.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

void RandomBytesPrintable(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the input is built once, outside the timed loop.
    static const std::string input = randomBytes(64 << 20);
    runFilter(state, input, ImportSet::PrintableSet);
}
void RandomBytesLetters(benchmark::State& state) {
    static const std::string input = randomBytes(64 << 20);
    runFilter(state, input, ImportSet::LetterSet);
}
void ProsePrintable(benchmark::State& state) {
    static const std::string input = proseText(64 << 20);
    runFilter(state, input, ImportSet::PrintableSet);
}

BENCHMARK(RandomBytesPrintable)->Unit(benchmark::kMillisecond);
BENCHMARK(RandomBytesLetters)->Unit(benchmark::kMillisecond);
BENCHMARK(ProsePrintable)->Unit(benchmark::kMillisecond);

}  // namespace
