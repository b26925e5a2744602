// Throughput of document recovery: the scan of bytes that hold no part
// (random bytes, plain text), and the text made from deflated XML.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include <random>
#include <string>

#include "BenchInputs.h"
#include "recovery/RecoveryEngine.h"
#include "support/ZipMaker.h"

namespace {

using glimwick::ImportSet;
using glimwick::bench::proseText;
using glimwick::bench::randomBytes;
using glimwick::recovery::RecoveryEngine;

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
    // Blocks of the size glimwick-salvage reads.
    for (std::size_t at = 0; at < input.size(); at += 1 << 20)
        engine.Feed(std::string_view(input).substr(at, 1 << 20));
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
    static const std::string input = randomBytes(64 << 20);
    run(state, input, false);
}
void PlainText(benchmark::State& state) {
    static const std::string input = proseText(64 << 20);
    run(state, input, false);
}
// Bytes per second here are bytes of text produced.
void DeflatedXmlText(benchmark::State& state) {
    static const std::string input = deflatedDocument(64 << 20);
    run(state, input, true);
}

// The ceiling for the one above: zlib alone inflating the same document
// part, in bytes of XML a second.
void DeflatedXmlInflateOnly(benchmark::State& state) {
    static const std::string packed = glimwick::testing::deflateRaw(documentXml(64 << 20));
    std::vector<Bytef> out(1 << 20);
    std::uint64_t xml = 0;
    for (auto _ : state) {
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        zs.avail_in = uInt(packed.size());
        int rc = Z_OK;
        while (rc == Z_OK) {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            benchmark::DoNotOptimize(out.data());
        }
        xml += zs.total_out;
        inflateEnd(&zs);
    }
    state.SetBytesProcessed(std::int64_t(xml));
}

BENCHMARK(RandomBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(DeflatedXmlText)->Unit(benchmark::kMillisecond);
BENCHMARK(DeflatedXmlInflateOnly)->Unit(benchmark::kMillisecond);

}  // namespace
