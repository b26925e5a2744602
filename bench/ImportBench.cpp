// The import against QPlainTextEdit::setPlainText of the same resulting text,
// in one run: the import should cost little more than showing its result.
// Prints each pair's ratio at the end.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "app/Import.h"
#include "platform/core/SalvageFile.h"
#include "platform/qt/RichTextBox.h"

namespace {

using glimwick::ImportSet;

// 64 MiB. The random sample is exactly this long, 1024 blocks of 65536 bytes. The text sample
// stops at the first whole line at or past it: 838861 lines of 80 bytes, 16 bytes over.
constexpr std::size_t kSize = 64u << 20;

std::string writeSample(const char* kind) {
    const std::string path = std::string("/tmp/glimwick-bench-") + kind + ".bin";
    std::ofstream out(path, std::ios::binary);
    // A fixed seed, so the random sample holds the same bytes in each run.
    std::mt19937_64 random(7);
    if (std::string(kind) == "random") {
        std::string block(1 << 16, '\0');
        for (std::size_t done = 0; done < kSize; done += block.size()) {
            for (auto& c : block)
                c = static_cast<char>(random());
            out.write(block.data(), std::streamsize(block.size()));
        }
    } else {
        const std::string line =
            "It was the best of times, it was the worst of times, it was the age of wisdom.\r\n";
        for (std::size_t done = 0; done < kSize; done += line.size())
            out << line;
    }
    return path;
}

const std::string& sample(const char* kind) {
    // Import and SetPlainText of one kind share a file, written when the first of them asks. The
    // map's nodes stay in place as it grows, so the reference returned stays good.
    static std::map<std::string, std::string> paths;
    auto& path = paths[kind];
    if (path.empty())
        path = writeSample(kind);
    return path;
}

// The text an import of the file leaves in the box.
QString salvagedText(const std::string& path) {
    std::string text;
    auto reader = glimwick::FileReader::open(path);
    glimwick::salvageFile(reader, ImportSet::PrintableSet, [&text](std::string_view line) {
        text.append(line);
        text += '\n';
    });
    // Latin-1 turns each byte into one character, so the box is given as many characters as text
    // has bytes.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

template <class Box>
Box& shownBox() {
    // One box per type, kept for later calls and never deleted, so no widget is destroyed after
    // the QApplication in main has gone. The first call must come while that QApplication exists.
    static Box* box = [] {
        auto* b = new Box;
        b->resize(572, 297);
        b->show();
        return b;
    }();
    return *box;
}

void Import(benchmark::State& state, const char* kind) {
    const std::string& path = sample(kind);
    auto& box = shownBox<glimwick::TRichTextBox>();
    for (auto _ : state) {
        box.Clear();
        glimwick::importFile(path, ImportSet::PrintableSet, glimwick::ImportMode::SalvageBytes,
                             box);
        // Work the box has put off to the event loop counts in the time. SetPlainText does the
        // same, or the ratio would compare unlike things.
        QCoreApplication::processEvents();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}

void SetPlainText(benchmark::State& state, const char* kind) {
    // Salvaged before the timed loop, so that just showing the text is measured here.
    const QString text = salvagedText(sample(kind));
    auto& box = shownBox<QPlainTextEdit>();
    for (auto _ : state) {
        box.clear();
        box.setPlainText(text);
        QCoreApplication::processEvents();
    }
    // Counts the size of the file, not of the text shown, so that this rate compares directly with
    // Import's.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}

// The second argument becomes part of the name, here Import/random, and main looks the times up by
// it. Keep it the same as the kind.
BENCHMARK_CAPTURE(Import, random, "random")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(SetPlainText, random, "random")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Import, text, "text")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(SetPlainText, text, "text")->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps each run's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            // CPU time: the machine is shared, and the import runs on this thread alone.
            times[name.substr(0, name.find("/min_time"))] = run.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* kind : {"random", "text"}) {
        // A benchmark left out by a filter has no entry; the lookup then makes one of 0, and the
        // pair's ratio is not printed.
        const double import = reporter.times[std::string("Import/") + kind];
        const double plain = reporter.times[std::string("SetPlainText/") + kind];
        if (import > 0 && plain > 0) {
            std::printf("%s: import / setPlainText = %.2f (limit 1.30)\n", kind, import / plain);
        }
    }
    for (const char* kind : {"random", "text"}) {
        std::remove((std::string("/tmp/glimwick-bench-") + kind + ".bin").c_str());
    }
    return 0;
}
