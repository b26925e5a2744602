// Throughput of the salvage filter, the core of every import.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "salvage/SalvageFilter.h"

namespace {

using glimwick::ImportSet;
using glimwick::SalvageFilter;

std::string randomBytes(std::size_t size) {
    std::mt19937_64 random(42);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const auto word = random();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            bytes[i + j] = char(word >> (8 * j));
    }
    return bytes;
}

std::string proseText(std::size_t size) {
    const std::string paragraph =
        "The quick brown fox jumps over the lazy dog, again and again. 0123456789!\r\n";
    std::string text;
    while (text.size() < size)
        text += paragraph;
    text.resize(size);
    return text;
}

void runFilter(benchmark::State& state, const std::string& input, ImportSet set) {
    std::size_t lines = 0;
    for (auto _ : state) {
        SalvageFilter filter(set, [&lines](std::string_view line) {
            benchmark::DoNotOptimize(line.data());
            ++lines;
        });
        // Blocks of the size an import reads.
        for (std::size_t at = 0; at < input.size(); at += 2048) {
            filter.Feed(std::string_view(input).substr(at, 2048));
        }
        filter.Finish();
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}

void RandomBytesPrintable(benchmark::State& state) {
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
