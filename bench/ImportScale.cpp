// Time and peak memory of an import of a large file of random bytes, against
// QPlainTextEdit::setPlainText of the same resulting text, each measured in a
// child process of this one run.
//
//   import_scale_bench [MiB]     (default 256)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "app/Import.h"
#include "platform/core/SalvageFile.h"
#include "platform/qt/RichTextBox.h"

namespace {

struct Measure {
    double cpuSeconds = 0;
    long operationKiB = 0;  // the rise of the peak resident size during the operation
    long processKiB = 0;    // the same since the window was ready, whatever led up to it
};

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <class Operation>
Measure measure(long ready, Operation operation) {
    const long processPeak = statusKiB("VmHWM:");
    resetPeak();
    const long before = statusKiB("VmRSS:");
    const double start = cpuSeconds();
    operation();
    const long peak = statusKiB("VmHWM:");
    return {cpuSeconds() - start, peak - before, std::max(peak, processPeak) - ready};
}

// Runs body in a child process with its own QApplication and returns what it measured.
template <class Body>
Measure inChild(Body body) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    if (::fork() == 0) {
        int argc = 1;
        char name[] = "import_scale_bench";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        const Measure m = body();
        (void)!::write(fds[1], &m, sizeof m);
        ::_exit(0);
    }
    ::close(fds[1]);
    Measure m;
    (void)!::read(fds[0], &m, sizeof m);
    ::close(fds[0]);
    ::wait(nullptr);
    return m;
}

template <class Box>
Box* shownBox() {
    auto* box = new Box;
    box->resize(572, 297);
    box->show();
    QCoreApplication::processEvents();
    return box;
}

// Where both children start from: the box shown, nothing read yet.
long readyKiB() {
    resetPeak();
    return statusKiB("VmRSS:");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const std::string path = "/tmp/glimwick-scale-bench.bin";
    {
        std::ofstream out(path, std::ios::binary);
        std::mt19937_64 random(11);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < mib; ++i) {
            for (auto& c : block)
                c = static_cast<char>(random());
            out.write(block.data(), std::streamsize(block.size()));
        }
    }

    const Measure import = inChild([&path] {
        auto* box = shownBox<glimwick::TRichTextBox>();
        return measure(readyKiB(), [&] {
            glimwick::importFile(path, glimwick::ImportSet::PrintableSet,
                                 glimwick::ImportMode::SalvageBytes, *box);
            QCoreApplication::processEvents();
        });
    });
    const Measure plain = inChild([&path] {
        auto* box = shownBox<QPlainTextEdit>();
        const long ready = readyKiB();
        // The text setPlainText is given, made without any other copy of it.
        QString text;
        auto reader = glimwick::FileReader::open(path);
        glimwick::salvageFile(reader, glimwick::ImportSet::PrintableSet,
                              [&text](std::string_view line) {
                                  text.append(QLatin1StringView(line));
                                  text.append(u'\n');
                              });
        text.squeeze();
        return measure(ready, [&] {
            box->setPlainText(text);
            QCoreApplication::processEvents();
        });
    });
    std::remove(path.c_str());

    std::printf("%zu MiB of random bytes\n", mib);
    std::printf("  import:       %6.2f s CPU; peak memory +%ld KiB\n", import.cpuSeconds,
                import.processKiB);
    std::printf(
        "  setPlainText: %6.2f s CPU; peak memory +%ld KiB with its text, +%ld KiB "
        "during the call alone\n",
        plain.cpuSeconds, plain.processKiB, plain.operationKiB);
    std::printf(
        "  time ratio %.2f (limit 1.30); memory ratio %.2f (limit 1.00), %.3f against "
        "the call alone\n",
        import.cpuSeconds / plain.cpuSeconds, double(import.processKiB) / plain.processKiB,
        double(import.processKiB) / plain.operationKiB);
    return 0;
}
