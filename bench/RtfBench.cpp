// Throughput of the RTF writer, the core of every save. Bytes processed are
// characters of text (one byte each as a plain ASCII file), not UTF-16 bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/core/RtfWriter.h"

namespace {

using glimwick::RtfWriter;

class CountingSink : public glimwick::ByteSink {
public:
    void write(std::string_view piece) override {
        benchmark::DoNotOptimize(piece.data());
        bytes += piece.size();
    }
    std::size_t bytes = 0;
};

// 64 MiB of text in lines of the given pattern.
std::vector<std::u16string> lines(const std::u16string& pattern) {
    std::vector<std::u16string> result;
    for (std::size_t total = 0; total < (64u << 20); total += pattern.size()) {
        result.push_back(pattern);
    }
    return result;
}

void runWriter(benchmark::State& state, const std::vector<std::u16string>& text) {
    std::size_t characters = 0;
    for (const auto& line : text)
        characters += line.size();
    for (auto _ : state) {
        CountingSink sink;
        RtfWriter writer(sink, {});
        for (const auto& line : text)
            writer.paragraph(line);
        writer.finish();
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(characters));
}

void AsciiProse(benchmark::State& state) {
    static const auto text =
        lines(u"The quick brown fox jumps over the lazy dog, again and again. 0123456789!");
    runWriter(state, text);
}

// The longest lines a salvage makes, with the characters RTF escapes.
void AsciiLongLinesWithEscapes(benchmark::State& state) {
    std::u16string line;
    while (line.size() < 1024)
        line += u"C:\\Program Files\\{app}\tvalue; ";
    line.resize(1024);
    static const auto text = lines(line);
    runWriter(state, text);
}

void MixedEuropean(benchmark::State& state) {
    static const auto text = lines(u"Größere Bücher für Café-Gäste kosten 12 € — «très» cher.");
    runWriter(state, text);
}

BENCHMARK(AsciiProse)->Unit(benchmark::kMillisecond);
BENCHMARK(AsciiLongLinesWithEscapes)->Unit(benchmark::kMillisecond);
BENCHMARK(MixedEuropean)->Unit(benchmark::kMillisecond);

}  // namespace
