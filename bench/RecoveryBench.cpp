// Throughput of document recovery: the scan of bytes that hold no part
// (random bytes, plain text), and the text made from deflated XML.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "recovery/RecoveryEngine.h"
#include "recovery/XmlText.h"
#include "salvage/SalvageFilter.h"
#include "support/ZipMaker.h"

namespace {

using glimwick::ImportSet;
using glimwick::bench::proseText;
using glimwick::bench::randomBytes;
using glimwick::recovery::RecoveryEngine;

// The size of each input: 64 MiB, or GLIMWICK_BENCH_MIB, smaller for a run
// under callgrind.
std::size_t inputSize() {
    const char* mib = std::getenv("GLIMWICK_BENCH_MIB");
    const long n = mib ? std::atol(mib) : 0;
    return std::size_t(n > 0 ? n : 64) << 20;
}

// Paragraphs of a .docx document part, size bytes of XML.
std::string documentXml(std::size_t size) {
    std::string xml = "<?xml version=\"1.0\"?><w:document><w:body>";
    std::mt19937 random(7);
    static const char* kWords[] = {"harbour", "storm",  "letters", "keeper", "morning",
                                   "quay",    "coffee", "bread",   "window", "lamp"};
    while (xml.size() < size) {
        xml += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:t>";
        for (int w = 0; w < 12; ++w) {
            xml += kWords[random() % 10];
            xml += ' ';
        }
        xml += "</w:t></w:r></w:p>";
    }
    xml += "</w:body></w:document>";
    return xml;
}

// A .docx-like zip whose document part holds size bytes of paragraphs.
std::string deflatedDocument(std::size_t size) {
    return glimwick::testing::ZipMaker({{"word/document.xml", documentXml(size)}}).zip;
}

std::size_t recover(const std::string& input, std::uint64_t& textBytes) {
    std::size_t lines = 0;
    RecoveryEngine engine(ImportSet::PrintableSet, [&](std::string_view line) {
        benchmark::DoNotOptimize(line.data());
        textBytes += line.size() + 1;
        ++lines;
    });
    // Blocks of the size glimwick-salvage -d reads.
    for (std::size_t at = 0; at < input.size(); at += 4 << 20)
        engine.Feed(std::string_view(input).substr(at, 4 << 20));
    engine.Finish();
    return lines;
}

void run(benchmark::State& state, const std::string& input, bool countText) {
    std::uint64_t text = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(recover(input, text));
    state.SetBytesProcessed(std::int64_t(countText ? text : state.iterations() * input.size()));
}

void RandomBytes(benchmark::State& state) {
    static const std::string input = randomBytes(inputSize());
    run(state, input, false);
}
// The byte filter on the same bytes, in the blocks glimwick-salvage reads
// for it: document recovery should take no more than three times as long.
void RandomBytesByteFilter(benchmark::State& state) {
    static const std::string input = randomBytes(inputSize());
    std::size_t lines = 0;
    for (auto _ : state) {
        glimwick::SalvageFilter filter(ImportSet::PrintableSet, [&lines](std::string_view line) {
            benchmark::DoNotOptimize(line.data());
            ++lines;
        });
        for (std::size_t at = 0; at < input.size(); at += 256 << 10)
            filter.Feed(std::string_view(input).substr(at, 256 << 10));
        filter.Finish();
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}
void PlainText(benchmark::State& state) {
    static const std::string input = proseText(inputSize());
    run(state, input, false);
}
// Bytes per second here are bytes of text produced.
void DeflatedXmlText(benchmark::State& state) {
    static const std::string input = deflatedDocument(inputSize());
    run(state, input, true);
}

// The ceiling for the one above: zlib alone inflating the same document
// part, in bytes of XML a second.
void DeflatedXmlInflateOnly(benchmark::State& state) {
    static const std::string packed = glimwick::testing::deflateRaw(documentXml(inputSize()));
    std::uint64_t xml = 0;
    for (auto _ : state)
        xml += glimwick::bench::zlibInflateAll(packed, 1 << 20);
    state.SetBytesProcessed(std::int64_t(xml));
}

// The XML reader alone on the same part, already inflated: bytes of text a
// second, what it leaves of the time above.
void XmlTextOnly(benchmark::State& state) {
    static const std::string xml = documentXml(inputSize());
    struct Count final : glimwick::recovery::LineSink {
        std::uint64_t bytes = 0;
        void line(std::string_view utf8) override { bytes += utf8.size() + 1; }
    } count;
    for (auto _ : state) {
        glimwick::recovery::XmlText reader(count);
        reader.bytes(xml);
        reader.end(false);
    }
    state.SetBytesProcessed(std::int64_t(count.bytes));
}

BENCHMARK(RandomBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(RandomBytesByteFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(DeflatedXmlText)->Unit(benchmark::kMillisecond);
BENCHMARK(DeflatedXmlInflateOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlTextOnly)->Unit(benchmark::kMillisecond);

}  // namespace
