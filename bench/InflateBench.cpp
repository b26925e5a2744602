// The damaged-stream inflater: how fast it gives up on garbage, how fast it
// inflates good data, how long resuming after damage takes, and how many of
// the words outside a damaged stretch of a deflated document come back.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "recovery/DamageCheck.h"
#include "recovery/DamagedInflater.h"
#include "recovery/DeflateSamples.h"

namespace {

using glimwick::bench::randomBytes;
using glimwick::recovery::DamagedInflater;
using glimwick::recovery::findBlockStart;
using glimwick::recovery::InflateSink;
using namespace glimwick::recovery::test;

// A word processor's document part holding the licence texts Debian ships
// (base-files), one paragraph per line, marked up as LibreOffice does.
const std::string& documentXml() {
    static const std::string xml = [] {
        std::string text;
        for (const char* name : {"GPL-3", "LGPL-3", "Apache-2.0", "MPL-2.0", "GFDL-1.3", "Artistic",
                                 "GPL-2", "LGPL-2.1"}) {
            // A licence that cannot be opened adds nothing, and the document is just shorter. It
            // is never empty, as the opening and closing markup are put in regardless; the loop in
            // bigXml needs that to end.
            std::ifstream file(std::string("/usr/share/common-licenses/") + name);
            std::stringstream content;
            content << file.rdbuf();
            text += content.str();
        }
        std::string out =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::string escaped;
            // Each character is escaped once, on its own, so the ampersand of an entity just added
            // is not escaped again: a<b becomes a&lt;b.
            for (const char c : line)
                escaped += c == '&'   ? "&amp;"
                           : c == '<' ? "&lt;"
                           : c == '>' ? "&gt;"
                                      : std::string(1, c);
            out +=
                "<w:p><w:pPr><w:pStyle w:val=\"PreformattedText\"/><w:bidi w:val=\"0\"/>"
                "<w:spacing w:before=\"0\" w:after=\"0\"/><w:jc w:val=\"start\"/><w:rPr></w:rPr>"
                "</w:pPr><w:r><w:rPr></w:rPr><w:t xml:space=\"preserve\">" +
                escaped + "</w:t></w:r></w:p>";
        }
        return out + "</w:body></w:document>";
    }();
    return xml;
}

// Counts output positions, known and unknown alike, and stores nothing, so the timed loops pay for
// inflating and not for keeping the result.
struct NullSink : InflateSink {
    std::size_t total = 0;
    void bytes(std::string_view data) override { total += data.size(); }
    void unknown(std::size_t count) override { total += count; }
};

std::size_t inflateAll(std::string_view data, std::size_t piece, unsigned firstBit = 0,
                       bool midStream = false) {
    NullSink sink;
    DamagedInflater inflater(sink, {}, firstBit, midStream);
    // substr shortens the last piece to what is left. The loop stops early once the inflater has
    // ended, and finish is called in either case, before the total is read.
    for (std::size_t at = 0; at < data.size() && !inflater.ended(); at += piece)
        inflater.feed(data.substr(at, piece));
    inflater.finish();
    return sink.total;
}

// A stream candidate at every 4 KiB of random bytes (zlib headers occur by
// chance about every 16 KiB), each fed until the inflater gives up.
void RandomBytesAsStreams(benchmark::State& state) {
    static const std::string input = randomBytes(64 << 20);
    const bool midStream = state.range(0) != 0;
    for (auto _ : state) {
        std::size_t made = 0;
        // Windows of 64 KiB begin 4 KiB apart, so they overlap: 16368 candidates in the 64 MiB.
        // The rate below counts the input once, not the bytes fed, which may be more or fewer.
        for (std::size_t at = 0; at + 65536 < input.size(); at += 4096)
            made += inflateAll(std::string_view(input).substr(at, 65536), 2048, 0, midStream);
        benchmark::DoNotOptimize(made);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}
BENCHMARK(RandomBytesAsStreams)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"midStream"})
    ->Unit(benchmark::kMillisecond);

void FindBlockStartInRandomBytes(benchmark::State& state) {
    static const std::string input = randomBytes(16 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(findBlockStart(input));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
}
BENCHMARK(FindBlockStartInRandomBytes)->Unit(benchmark::kMillisecond);

// Good data: the inflater against zlib alone, output bytes per second.
const std::string& bigXml() {
    static const std::string xml = [] {
        std::string x;
        // Whole copies are added, so the result can pass 16 MiB by up to one document.
        while (x.size() < (16 << 20))
            x += documentXml();
        return x;
    }();
    return xml;
}

void WholeXmlInflater(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the number
    // of iterations; the deflating is then done once.
    static const std::string packed = rawDeflate(bigXml());
    for (auto _ : state)
        benchmark::DoNotOptimize(inflateAll(packed, 65536));
    // The rate is in bytes of XML made, not of packed input, here and in WholeXmlZlibAlone, so the
    // two can be set side by side.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bigXml().size()));
}
BENCHMARK(WholeXmlInflater)->Unit(benchmark::kMillisecond);

void WholeXmlZlibAlone(benchmark::State& state) {
    static const std::string packed = rawDeflate(bigXml());
    for (auto _ : state)
        benchmark::DoNotOptimize(glimwick::bench::zlibInflateAll(packed, 1 << 16));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bigXml().size()));
}
BENCHMARK(WholeXmlZlibAlone)->Unit(benchmark::kMillisecond);

// ---- damaged documents ----

struct Damaged {
    // The damaged copy, as long as the packed stream, and the damage as a half-open range of bits
    // in it. Words whose output comes from that range are not held against the inflater.
    std::string bytes;
    std::uint64_t firstBit = 0;
    std::uint64_t lastBit = 0;
};

Damaged zeroed(const std::string& packed, double at) {
    Damaged d{packed};
    // Rounded down to a multiple of 4096. With 100000 packed bytes and at 0.5, 50000 becomes
    // 49152, the block ends at 53248, and the bits run from 393216 to 425984. The last block may
    // be cut short by the end of the stream.
    const std::size_t from = std::size_t(double(packed.size()) * at) & ~std::size_t(4095);
    const std::size_t to = std::min(packed.size(), from + 4096);
    std::fill(d.bytes.begin() + std::ptrdiff_t(from), d.bytes.begin() + std::ptrdiff_t(to), '\0');
    d.firstBit = from * 8;
    d.lastBit = to * 8;
    return d;
}

Damaged flipped(const std::string& packed, double at, unsigned flips, unsigned seed) {
    Damaged d{packed};
    std::mt19937 random(seed);
    // Starts at the highest value so that the first flip sets it through min; lastBit starts at 0
    // for max.
    d.firstBit = UINT64_MAX;
    for (unsigned k = 0; k < flips; ++k) {
        // The random part stays below 4096 and the step is 40009, so flips are at least 35914 bits
        // apart and none undoes another. The stream must reach far enough: with 3 flips the last
        // can lie 84113 bits, about 10.5 KB, past the starting place.
        const std::uint64_t bit =
            std::uint64_t(double(packed.size()) * at) * 8 + k * 40009 + random() % 4096;
        d.bytes[bit / 8] = char(d.bytes[bit / 8] ^ (1 << (bit % 8)));
        d.firstBit = std::min(d.firstBit, bit);
        // One past the flipped bit, as the range is half-open. With several flips it spans the
        // intact stretches between them too.
        d.lastBit = std::max(d.lastBit, bit + 1);
    }
    return d;
}

// Words (three letters or more, in text between tags) of [from, to) outside
// [skipFrom, skipTo), and how many came back whole at their place.
struct WordCount {
    std::size_t words = 0;
    std::size_t back = 0;
};
// recalled has one entry per byte of text, true where the right byte came back at its own place.
// The skipped range applies to where a word starts: one that starts before skipFrom and runs into
// the range still counts.
WordCount wordsBack(const std::string& text, const std::vector<bool>& recalled, std::uint64_t from,
                    std::uint64_t to, std::uint64_t skipFrom, std::uint64_t skipTo) {
    WordCount c;
    bool inTag = false;
    std::size_t start = 0;
    const auto isLetter = [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    };
    // i goes one past the last byte, where a blank stands in for the missing character, so that a
    // word at the very end of the text is closed and counted.
    for (std::size_t i = from; i <= to && i <= text.size(); ++i) {
        const char ch = i < text.size() ? text[i] : ' ';
        if (ch == '<')
            inTag = true;
        if (isLetter(ch) && !inTag) {
            if (i == from || !isLetter(text[i - 1]))
                start = i;
            continue;
        }
        if (i > from && isLetter(text[i - 1]) && !(start >= skipFrom && start < skipTo) &&
            i - start >= 3 && (start == 0 || text[start - 1] != '<')) {
            ++c.words;
            // One byte missing or wrong loses the whole word.
            bool whole = true;
            for (std::size_t k = start; k < i && whole; ++k)
                whole = recalled[k];
            c.back += whole;
        }
        if (ch == '>')
            inTag = false;
    }
    return c;
}

struct Quality {
    WordCount count;
    std::size_t wrong = 0;
    // Sums the counts over the cases, so the final share weighs each case by its words instead of
    // averaging percentages.
    void add(const Quality& q) {
        count.words += q.count.words;
        count.back += q.count.back;
        wrong += q.wrong;
    }
};

Quality resumeQuality(const std::string& text, const std::string& packed, const StreamMap& map,
                      const Damaged& d) {
    RunSink sink;
    DamagedInflater inflater(sink);
    feedAll(inflater, d.bytes, 2048);
    const Verdict v = checkOutput(sink, inflater, map, text);
    // The map was built from the undamaged stream, so it can tell which stretch of the output the
    // damaged bits stood for.
    const auto [skipFrom, skipTo] = map.outputOf(d.firstBit, d.lastBit);
    (void)packed;
    return {wordsBack(text, v.recalled, 0, text.size(), skipFrom, skipTo), v.wrong};
}

// Inflating up to the first error, as before resuming: what zlib makes
// before it fails, compared with the text at the same place.
Quality firstErrorQuality(const std::string& text, const StreamMap& map, const Damaged& d) {
    // Room for the whole text and 64 KiB more, so next_out need not be set again. Damage that
    // makes zlib produce still more fills the buffer, and inflate then reports an error that ends
    // the loop.
    std::string out(text.size() + 65536, '\0');
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.bytes.data()));
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    // A little at a time, so that what came before the error is kept.
    for (std::size_t at = 0; at < d.bytes.size(); at += 64) {
        // next_in is left alone: inflate moves it on itself, and while out has room it uses up the
        // 64 bytes before it returns Z_OK.
        zs.avail_in = uInt(std::min<std::size_t>(64, d.bytes.size() - at));
        // The proper end of the stream leaves the loop here as well as an error; total_out holds
        // the bytes made in both cases.
        if (inflate(&zs, Z_NO_FLUSH) != Z_OK)
            break;
    }
    out.resize(zs.total_out);
    inflateEnd(&zs);
    std::vector<bool> recalled(text.size(), false);
    Quality q;
    // Positions zlib never reached stay false without counting as wrong. Of a text of 1000 bytes,
    // an output of 600 with 590 right gives 590 recalled, 10 wrong and 400 merely lost.
    for (std::size_t i = 0; i < out.size() && i < text.size(); ++i) {
        recalled[i] = out[i] == text[i];
        q.wrong += !recalled[i];
    }
    const auto [skipFrom, skipTo] = map.outputOf(d.firstBit, d.lastBit);
    q.count = wordsBack(text, recalled, 0, text.size(), skipFrom, skipTo);
    return q;
}

struct Measured {
    Quality resumed;
    Quality firstError;
};

void measure(benchmark::State& state, const std::vector<Damaged>& cases, const std::string& text,
             const std::string& packed) {
    const StreamMap map(packed);
    Measured m;
    for (const Damaged& d : cases) {
        // The quality is worked out before the timed loop, both ways on the same damaged copy; the
        // loop then times inflating into a NullSink alone.
        m.resumed.add(resumeQuality(text, packed, map, d));
        m.firstError.add(firstErrorQuality(text, map, d));
    }
    for (auto _ : state) {
        for (const Damaged& d : cases)
            benchmark::DoNotOptimize(inflateAll(d.bytes, 2048));
    }
    state.counters["words_back"] = double(m.resumed.count.back) / double(m.resumed.count.words);
    state.counters["words_back_first_error"] =
        double(m.firstError.count.back) / double(m.firstError.count.words);
    state.counters["wrong_bytes"] = double(m.resumed.wrong);
    state.counters["streams"] = double(cases.size());
    // Counts the full text for each case, whatever part of it came back.
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(cases.size() * text.size()));
}

// A 4 KiB block (aligned, as a disk's) zeroed at 15 places of the stream.
void ZeroedBlockInXml(benchmark::State& state) {
    const std::string& text = documentXml();
    const std::string packed = rawDeflate(text);
    std::vector<Damaged> cases;
    // From 1/16 to 15/16 of the stream, before rounding down to a block.
    for (int k = 1; k <= 15; ++k)
        cases.push_back(zeroed(packed, k / 16.0));
    measure(state, cases, text, packed);
}
BENCHMARK(ZeroedBlockInXml)->Unit(benchmark::kMillisecond);

// Bits flipped, `range(0)` of them to a stream, at 15 places.
void FlippedBitsInXml(benchmark::State& state) {
    const std::string& text = documentXml();
    const std::string packed = rawDeflate(text);
    std::vector<Damaged> cases;
    // Dividing by 18 leaves at least a sixth of the stream after the starting place, for the later
    // flips to land in. k is also the seed, so each case has its own flips, the same in each run.
    for (int k = 1; k <= 15; ++k)
        cases.push_back(flipped(packed, k / 18.0, unsigned(state.range(0)), unsigned(k)));
    measure(state, cases, text, packed);
}
BENCHMARK(FlippedBitsInXml)->Arg(1)->Arg(3)->ArgNames({"flips"})->Unit(benchmark::kMillisecond);

// The head of the stream lost: decoding goes on from the first whole block.
void HeadLostXml(benchmark::State& state) {
    const std::string& text = documentXml();
    const std::string packed = rawDeflate(text);
    const StreamMap map(packed);
    WordCount count;
    std::size_t wrong = 0;
    std::vector<std::pair<std::string, std::uint64_t>> cases;
    for (int k = 1; k <= 9; ++k) {
        const std::size_t lost = packed.size() * std::size_t(k) / 10;
        const std::string rest = packed.substr(lost);
        const auto start = findBlockStart(rest);
        // With no block start found, the case is left out altogether: its words are not counted as
        // lost, and the streams counter is lower by one.
        if (!start)
            continue;
        RunSink sink;
        // start is a bit offset in rest, split into whole bytes to skip and a bit within the next.
        // With start 83 the data begins at byte 10 and decoding at its bit 3.
        DamagedInflater inflater(sink, {}, unsigned(*start % 8), true);
        feedAll(inflater, std::string_view(rest).substr(*start / 8), 2048);
        const Verdict v = checkOutput(sink, inflater, map, text, lost + *start / 8, *start % 8);
        std::uint64_t from = 0;
        // Back to a bit position in the full stream: with 30000 bytes lost and start 83, bit
        // 240083. Words are counted from the output made there, so what the lost head held does
        // not lower the share.
        map.outputAt(lost * 8 + *start, from);
        const WordCount c = wordsBack(text, v.recalled, from, text.size(), 0, 0);
        count.words += c.words;
        count.back += c.back;
        wrong += v.wrong;
        cases.push_back({rest, *start});
    }
    for (auto _ : state) {
        // The time is that of finding the block start alone, not of the decoding after it.
        for (const auto& [rest, start] : cases)
            benchmark::DoNotOptimize(findBlockStart(rest));
    }
    state.counters["words_back_after_start"] = double(count.back) / double(count.words);
    state.counters["wrong_bytes"] = double(wrong);
    state.counters["streams"] = double(cases.size());
}
BENCHMARK(HeadLostXml)->Unit(benchmark::kMillisecond);

}  // namespace
