#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <utility>

#include "support/Descriptors.h"
#include "support/Modal.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using ImportProgress = testing::WindowFixture;
using testing::descriptorsOf;

// What the progress window showed when it came; Cancel was then clicked.
struct ProgressSeen {
    bool shown = false;
    QString label;
    Qt::TextFormat format = Qt::AutoText;
    int maximum = -1;
};

void cancelWhenProgressShows(ProgressSeen& seen) {
    testing::whenModalShows([&seen](QWidget& modal) {
        auto* window = qobject_cast<QProgressDialog*>(&modal);
        ASSERT_NE(window, nullptr);
        seen.shown = window->isVisible();
        seen.label = window->labelText();
        seen.format = window->findChild<QLabel*>()->textFormat();
        seen.maximum = window->maximum();
        window->findChild<QPushButton*>()->click();
    });
}

// Files that never end can only be stopped by the user. The import then ends
// there, as if the file did: the working name and the caption are those of a
// whole import, so that Save never offers to overwrite the source.
TEST_F(ImportProgress, CancelEndsAnEndlessReadEarly) {
    form->progressDelay = std::chrono::milliseconds(0);
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        form->setWindowTitle("Glimwick - before.txt");
        bool shown = false;
        QTimer::singleShot(300, [&shown] {
            auto* window = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            shown = window->isVisible() && window->labelText().contains("Reading");
            window->findChild<QPushButton*>()->click();
        });
        scripted.files.choose(device);
        click("FileOpenItem");
        EXPECT_TRUE(shown) << device;
        EXPECT_EQ(CurrentFile, QString(device) + ".txt");
        EXPECT_EQ(form->windowTitle(), "Glimwick - " + CurrentFile);
        EXPECT_TRUE(scripted.messages.shown.empty()) << device;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Whatever was read before the cancel is there, its last line too.
        const QString text = boxText();
        EXPECT_TRUE(text.isEmpty() || text.endsWith('\n'));
        for (const QChar c : text)
            EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~'));
    }
}

// A FIFO whose writer is connected but says nothing: the reading waits, yet
// the window shows its progress at the usual time and Cancel answers.
TEST_F(ImportProgress, SilentWriterStillGetsTheWindowAndCancel) {
    // A name that would be markup, were it shown as rich text.
    const std::string fifo = dir.file("<h1>BIG<i>x");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // O_RDWR: connected before the import opens the FIFO, and never waiting.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "first\rpart", 10), 10);

    ProgressSeen seen;
    cancelWhenProgressShows(seen);
    QElapsedTimer clock;
    clock.start();
    scripted.files.choose(QString::fromStdString(fifo));
    click("FileOpenItem");

    EXPECT_TRUE(seen.shown);
    EXPECT_GE(clock.elapsed(), form->progressDelay.count());
    EXPECT_EQ(seen.label, "Reading <h1>BIG<i>x\n10 bytes");
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(boxText(), "first\npart\n");
    EXPECT_EQ(CurrentFile, QString::fromStdString(fifo) + ".txt");
    EXPECT_EQ(form->windowTitle(), "Glimwick - " + CurrentFile);
    EXPECT_TRUE(scripted.messages.shown.empty());
    EXPECT_EQ(descriptorsOf(fifo), 1);  // the writer's; the import closed its own
    ::close(writer);
}

// A FIFO whose writer has not come yet, comes late, or leaves after a silence:
// the window shows at the usual time, and the import ends by Cancel or with
// the writer, the FIFO closed either way.
TEST_F(ImportProgress, FifoWriterThatComesLateOrLeaves) {
    const struct {
        const char* name;
        const char* before;  // written by a writer connected before the import; null: none
        const char* later;   // written once the window shows by a writer that then leaves
        QString text;
    } rows[] = {
        {"no writer: Cancel", nullptr, nullptr, ""},
        {"late writer", nullptr, "late\rwords", "late\nwords\n"},
        {"silent writer that leaves", "first\r", "last", "first\nlast\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string fifo = dir.file(row.name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        int writer = -1;
        if (row.before) {
            // O_RDWR: connected before the import opens the FIFO, and never waiting.
            writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, row.before, strlen(row.before)), ssize_t(strlen(row.before)));
        }
        bool shown = false;
        testing::whenModalShows([&](QWidget& modal) {
            shown = modal.isVisible();
            if (!row.later) {
                modal.findChild<QPushButton*>()->click();
                return;
            }
            if (writer < 0)
                writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, row.later, strlen(row.later)), ssize_t(strlen(row.later)));
            ::close(std::exchange(writer, -1));
        });
        QElapsedTimer clock;
        clock.start();
        scripted.files.choose(QString::fromStdString(fifo));
        click("FileOpenItem");

        EXPECT_TRUE(shown);
        EXPECT_GE(clock.elapsed(), form->progressDelay.count());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(boxText(), row.text);
        EXPECT_EQ(CurrentFile, QString::fromStdString(fifo) + ".txt");
        EXPECT_EQ(form->windowTitle(), "Glimwick - " + CurrentFile);
        EXPECT_TRUE(scripted.messages.shown.empty());
        EXPECT_EQ(descriptorsOf(fifo), 0);
        if (writer >= 0)
            ::close(writer);
    }
}

// A regular file shows how much of its size has been read, under its name
// as it is; Cancel ends the import there, as for any source, and closes the
// file.
TEST_F(ImportProgress, RegularFileShowsItsShareAndCancelEndsIt) {
    form->progressDelay = std::chrono::milliseconds(0);
    const std::string path = dir.write(
        "Gr\xc3\xb6\xc3\x9f"
        "e.doc",
        "first line\r");
    // Holes read as zeros without taking room on the disk: far more than is
    // read before the Cancel.
    const std::uintmax_t size = std::uintmax_t(64) << 30;
    std::filesystem::resize_file(path, size);
    ProgressSeen seen;
    cancelWhenProgressShows(seen);
    scripted.files.choose(QString::fromStdString(path));
    click("FileOpenItem");

    const QString of = " of " + QLocale().formattedDataSize(qint64(size));
    EXPECT_EQ(of, " of 64.00 GiB");
    EXPECT_TRUE(seen.label.startsWith(u"Reading Gr\u00f6\u00dfe.doc\n"))
        << seen.label.toStdString();
    EXPECT_TRUE(seen.label.endsWith(of)) << seen.label.toStdString();
    // "X of Y": X is what was read so far, at least the first block.
    const QString read = seen.label.section(u'\n', 1).chopped(of.size());
    EXPECT_TRUE(read.endsWith("KiB") || read.endsWith("MiB") || read.endsWith("GiB"))
        << read.toStdString();
    EXPECT_EQ(seen.maximum, 1000);
    EXPECT_EQ(boxText(), "first line\n");
    EXPECT_EQ(CurrentFile, QString::fromStdString(dir.file("Gr\xc3\xb6\xc3\x9f"
                                                           "e.txt")));
    EXPECT_EQ(form->windowTitle(), "Glimwick - " + CurrentFile);
    EXPECT_TRUE(scripted.messages.shown.empty());
    EXPECT_EQ(descriptorsOf(path), 0);
}

TEST_F(ImportProgress, ShortImportShowsNoWindow) {
    int windows = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout,
                     [&windows] { windows += QApplication::activeModalWidget() != nullptr; });
    probe.start(0);
    scripted.files.choose(QString::fromStdString(dir.write("small.doc", "quick\r")));
    click("FileOpenItem");
    QApplication::processEvents();
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(boxText(), "quick\n");
}

}  // namespace
}  // namespace glimwick
