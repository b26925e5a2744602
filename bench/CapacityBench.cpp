// The text box at Qt's limit: what happens when more text comes than a Qt
// document can hold. Needs minutes and about 6 GB of memory per run.
//
//   capacity_bench qt    appends lines to a plain QPlainTextEdit, as the
//                        import does, without any limit of ours: Qt's own
//                        limit shows as a crash (run it in a child process)
//   capacity_bench box   imports endless text into the window's text box,
//                        twice, the second time after Clear: each must end
//                        in "RichEdit line insertion error" with the lines
//                        that fit, and the box must stay usable
//
// Progress goes to standard error, results to standard output. The text is
// lines of 1024 characters (the longest the filter gives are 1025): the
// fewest line breaks, so the most characters before the limit.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "app/Import.h"
#include "platform/core/Failure.h"
#include "platform/qt/RichTextBox.h"

namespace {

constexpr int kLineLength = 1024;

long peakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Scrolls to the end, draws, and reads the last lines back: where Qt's
// layout crashed when its buffer had passed INT_MAX.
void useTheEnd(QPlainTextEdit& box) {
    box.moveCursor(QTextCursor::End);
    box.ensureCursorVisible();
    box.viewport()->grab();
    QTextBlock block = box.document()->lastBlock();
    for (int i = 0; i < 3 && block.isValid(); ++i, block = block.previous())
        (void)block.text();
}

// Qt alone: batches of lines as the box appends them, until the process
// dies. Each step is reported before it is taken.
int qtAlone() {
    QPlainTextEdit box;
    box.resize(572, 297);
    box.show();
    box.document()->setUndoRedoEnabled(false);
    QString batch;
    for (int i = 0; i < 4096; ++i)
        batch += QString(kLineLength, u'x') + u'\n';
    long long characters = 0, lines = 0;
    for (;;) {
        std::fprintf(stderr, "qt: %lld characters in %lld lines, %lld in Qt's buffer\n", characters,
                     lines, characters + lines + 1);
        QTextCursor cursor(box.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(batch);
        characters += batch.size();
        lines += 4096;
        useTheEnd(box);
    }
}

// Endless text from a child process through a pipe, as from a device.
class EndlessSource {
public:
    EndlessSource() {
        int fds[2];
        if (::pipe(fds) != 0)
            std::exit(2);
        if (::fork() == 0) {
            ::close(fds[0]);
            std::string chunk;
            for (int i = 0; i < 64; ++i)
                chunk += std::string(kLineLength, 'x') + '\r';
            while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~EndlessSource() {
        ::close(fd_);  // the writer's next write fails, and it ends
        ::wait(nullptr);
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// One import of endless text; true when it ended as it must.
bool importUntilFull(glimwick::TRichTextBox& box, int round) {
    std::string failure;
    try {
        const EndlessSource source;
        glimwick::importFile(source.path(), glimwick::ImportSet::PrintableSet,
                             glimwick::ImportMode::SalvageBytes, box);
    } catch (const glimwick::Failure& f) {
        failure = f.what();
    }
    useTheEnd(box);

    const QTextDocument* document = box.document();
    const long long lines = document->blockCount() - 1;
    const QString last = document->lastBlock().text();
    bool whole = true;
    for (QTextBlock b = document->firstBlock(); b != document->lastBlock(); b = b.next())
        whole = whole && b.length() == kLineLength + 1;
    const bool ok = failure == "RichEdit line insertion error" && whole &&
                    last.size() < kLineLength && last == QString(last.size(), u'x');
    std::printf(
        "box, import %d: \"%s\"; %lld characters: %lld whole lines and %lld of the refused "
        "one; %lld in Qt's buffer (limit %lld, INT_MAX %d); %s\n",
        round, failure.c_str(), (long long)box.length(), lines, (long long)last.size(),
        (long long)(document->characterCount() + document->blockCount() - 1),
        (long long)glimwick::TRichTextBox::QtBufferLimit, std::numeric_limits<int>::max(),
        ok ? "as it must" : "WRONG");
    return ok;
}

int boxAtItsLimit() {
    glimwick::TRichTextBox box;
    box.resize(572, 297);
    box.show();
    QCoreApplication::processEvents();
    bool ok = importUntilFull(box, 1);
    // The user goes on typing at the end.
    box.moveCursor(QTextCursor::End);
    box.insertPlainText(QStringLiteral("typed afterwards"));
    useTheEnd(box);
    ok = ok && box.document()->lastBlock().text().endsWith(QStringLiteral("typed afterwards"));
    box.Clear();
    ok = importUntilFull(box, 2) && ok;
    std::printf("peak memory %ld MiB\n", peakKiB() / 1024);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "qt" && mode != "box") {
        std::fprintf(stderr, "usage: capacity_bench qt|box\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    return mode == "qt" ? qtAlone() : boxAtItsLimit();
}
