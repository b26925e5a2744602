// Throughput of the PDF decoder: a PDF of many pages read whole, and the
// same PDF cut before its fonts, whose text is then solved from its
// letter statistics.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "recovery/pdf/PdfTestSupport.h"

namespace {

using namespace glimwick::recovery;

struct Pdf {
    std::string bytes;
    // Where the ToUnicode object begins. What comes before it is the header and the page contents;
    // cutting here takes away both the map and the font.
    std::size_t fontsStart = 0;
};

// Pages of text in a subset font as LibreOffice writes one (codes in order
// of first use, one TJ a line), the font and its ToUnicode map after them.
Pdf pagesOfText(int pages) {
    static const char* const kWords[] = {
        "the",   "recovery", "of",     "damaged", "documents", "keeps", "every", "word",
        "that",  "survives", "in",     "a",       "file",      "whose", "bytes", "are",
        "lost",  "here",     "and",    "there",   "while",     "page",  "after", "page",
        "stays", "readable", "enough", "for",     "people",    "who",   "need",  "it"};
    std::mt19937 random(7);
    testing::SubsetFont font;
    Pdf pdf;
    pdf.bytes = "%PDF-1.4\n";
    int object = 0;
    // Numbers the objects from 1 in the order they are written and returns the number for
    // references. With 400 pages the contents are 1 to 400, the map is 401 and the font 402.
    auto add = [&](const std::string& body) {
        pdf.bytes += std::to_string(++object) + " 0 obj\n" + body + "\nendobj\n";
        return object;
    };
    for (int p = 0; p < pages; ++p) {
        std::string content;
        for (int line = 0; line < 45; ++line) {
            std::u32string text;
            for (int w = 0; w < 12; ++w) {
                // The 32 must match the number of entries in kWords. "page" stands there twice and
                // so comes up twice as often.
                for (const char* c = kWords[random() % 32]; *c; ++c)
                    text += char32_t(*c);
                text += U' ';
            }
            // BT resets the text position, so each Td counts from the page's origin: the lines go
            // down from 780 to 76 in steps of 16.
            content += "BT /F1 10 Tf 56 " + std::to_string(780 - 16 * line) + " Td [" +
                       font.show(text) + "]TJ ET\n";
        }
        const std::string data = testing::zlibDeflate(content, 6);
        add("<</Length " + std::to_string(data.size()) + "/Filter/FlateDecode>>\nstream\n" + data +
            "\nendstream");
    }
    pdf.fontsStart = pdf.bytes.size();
    // Asked for after the last call of show, since the font gathers its letters from the pages
    // written so far.
    const std::string map = font.toUnicode();
    const int toUnicode =
        add("<</Length " + std::to_string(map.size()) + ">>\nstream\n" + map + "\nendstream");
    add("<</Type/Font/Subtype/TrueType/BaseFont/BAAAAA+Serif/ToUnicode " +
        std::to_string(toUnicode) + " 0 R>>");
    // There is no page tree and no cross-reference table, so the text has to be found from the
    // objects themselves.
    pdf.bytes += "trailer\n<<>>\n%%EOF\n";
    return pdf;
}

struct Discard : LineSink {
    std::size_t lines = 0;
    void line(std::string_view) override { ++lines; }
};

void decode(benchmark::State& state, std::string_view bytes) {
    for (auto _ : state) {
        // A new sink and decoder for each pass, so nothing learned in one pass helps the next. The
        // sink is declared first and so outlives the decoder that writes to it.
        Discard lines;
        auto decoder = makePdfDecoder(lines, nullptr, 0);
        // Pieces of 64 KiB, cut without regard to where objects or streams begin and end.
        for (std::size_t at = 0; at < bytes.size(); at += 1 << 16)
            decoder->feed(bytes.substr(at, 1 << 16));
        decoder->finish();
        benchmark::DoNotOptimize(lines.lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void WholePdf(benchmark::State& state) {
    // Built by the first call and kept, so a second Arg would still be measured on the first one's
    // pages.
    static const Pdf pdf = pagesOfText(int(state.range(0)));
    decode(state, pdf.bytes);
}
BENCHMARK(WholePdf)->Arg(400)->Unit(benchmark::kMillisecond);

void PdfCutBeforeItsFonts(benchmark::State& state) {
    static const Pdf pdf = pagesOfText(int(state.range(0)));
    // The seed is fixed, so these are the same pages as in WholePdf, and the rate is over the
    // shorter, cut file.
    decode(state, std::string_view(pdf.bytes).substr(0, pdf.fontsStart));
}
BENCHMARK(PdfCutBeforeItsFonts)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
