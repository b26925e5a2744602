/*
 * Runs Save and Save As through the menu items, mostly with scripted file dialogs and message
 * boxes. The replies are queued before the click, since the command asks for them while the click
 * is being handled. Afterwards the tests compare the bytes on disk, the text a separate RTF reader
 * finds in them, the working name in CurrentFile, the caption and the messages shown. Long saves
 * and FIFOs are answered from callbacks that run while the save is under way; one test calls
 * saveRtf with its own Progress, and the last dialog tests use the real Qt dialog.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/core/Failure.h"
#include "platform/core/Progress.h"
#include "support/RealFileDialog.h"
#include "support/RtfText.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::readBytes;

// Adds to the window fixture what saving needs: paths in the test's folder, the saved text as read
// back, and the questions asked.
class SaveCommand : public testing::WindowFixture {
protected:
    // The lines another reader sees in the saved file.
    static QString savedText(const QString& path) {
        const std::u16string text = testing::rtfText(readBytes(path.toStdString()));
        return QString::fromUtf16(text.data(), qsizetype(text.size()));
    }
    QString path(const char* name) const { return QString::fromStdString(dir.file(name)); }
    // Only confirmations, in the order shown. Error boxes are left out, so a test can check
    // separately whether it was asked and whether it failed.
    std::vector<QString> questions() const {
        std::vector<QString> texts;
        for (const auto& shown : scripted.messages.shown) {
            if (shown.kind == MessageKind::Confirmation)
                texts.push_back(shown.text);
        }
        return texts;
    }
};

TEST_F(SaveCommand, WithoutANameSaveRunsSaveAs) {
    form->RichTextBox->setPlainText("first\nsecond\n");
    const QString target = path("chosen");
    scripted.files.choose(target);
    click("FileSaveItem");
    // An ASSERT, because the next line indexes the first request.
    ASSERT_EQ(scripted.files.requests.size(), 1u);
    expectFirstUse(scripted.files.requests[0], FileDialogRequest::Mode::Save);
    EXPECT_EQ(CurrentFile, target);
    // Saved under exactly the name typed, as RTF.
    EXPECT_TRUE(readBytes(target.toStdString()).starts_with("{\\rtf1"));
    EXPECT_EQ(savedText(target), "first\nsecond\n");
    EXPECT_TRUE(questions().empty());
    // Save As changes the working name but leaves the caption as it was, without a file name.
    EXPECT_EQ(form->windowTitle(), "Glimwick");
}

// A .txt source keeps its own name as the working name, so the first Save already meets an
// existing file and has to ask. After Yes the source itself is replaced by RTF, in which the CR LF
// reads back as a single line end.
TEST_F(SaveCommand, SaveAfterOpeningATxtFileAsksAndYesReplacesIt) {
    const std::string source = dir.write("notes.txt", "salvaged\r\n");
    scripted.files.choose(QString::fromStdString(source));
    click("FileOpenItem");
    scripted.messages.answers = {MessageButton::Yes};
    click("FileSaveItem");
    EXPECT_EQ(questions(), std::vector<QString>{"OK to overwrite " + CurrentFile});
    const MessageRequest& question = scripted.messages.shown.back();
    EXPECT_EQ(question.caption, "Confirm");
    EXPECT_EQ(question.buttons, MessageButton::Yes | MessageButton::No | MessageButton::Cancel);
    EXPECT_EQ(savedText(QString::fromStdString(source)), "salvaged\n");
}

// The main road: a damaged document opened, then saved. Save writes the
// name with ".txt", which does not exist yet, without a question, and the
// source stays as it was.
TEST_F(SaveCommand, SaveAfterOpeningWritesTheTxtNameAndLeavesTheSource) {
    // The length is given because the text contains a NUL, at which a plain literal would end: 8 +
    // 3 + 10 + 1 + 4 = 26 bytes. The literal is split after \xFF because the d of draft is a hex
    // digit and would be taken into the escape.
    const std::string bytes(
        "Report\r\n\x01\x02\xFF"
        "draft two\r\x00tail",
        26);
    const std::string source = dir.write("x.doc", bytes);
    scripted.files.choose(QString::fromStdString(source));
    click("FileOpenItem");
    click("FileSaveItem");
    EXPECT_EQ(scripted.files.requests.size(), 1u);  // the open dialog's
    EXPECT_TRUE(scripted.messages.shown.empty());
    // The control bytes, the 0xFF and the NUL are gone, CR LF and a lone CR each end one line, and
    // the unfinished last line gets an end too.
    EXPECT_EQ(savedText(path("x.txt")), "Report\ndraft two\ntail\n");
    EXPECT_EQ(readBytes(source), bytes);
    EXPECT_EQ(CurrentFile, path("x.txt"));
    EXPECT_EQ(form->windowTitle(), "Glimwick - " + path("x.txt"));
    // Two entries, the source and the new file: no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The first save creates out.txt and needs no answer. The two that follow each use up one Yes, so
// the consent given for a file is not remembered for the next save.
TEST_F(SaveCommand, EverySaveToAnExistingFileAsks) {
    scripted.files.choose(path("out.txt"));
    click("FileSaveAsItem");
    scripted.messages.answers = {MessageButton::Yes, MessageButton::Yes};
    click("FileSaveItem");
    click("FileSaveItem");
    EXPECT_EQ(questions().size(), 2u);
}

// Refusing keeps the file and the caption, yet the chosen path already becomes the working name.
// CurrentFile starts as something else so that this change can be seen.
TEST_F(SaveCommand, OnlyYesWrites) {
    for (const MessageButton answer : {MessageButton::No, MessageButton::Cancel}) {
        const std::string existing = dir.write("existing.txt", "old contents");
        CurrentFile = "/somewhere/else.txt";
        form->setWindowTitle("Glimwick - shown.txt");
        form->RichTextBox->setPlainText("new");
        scripted.files.choose(QString::fromStdString(existing));
        scripted.messages.answers = {answer};
        click("FileSaveAsItem");
        EXPECT_EQ(readBytes(existing), "old contents");
        EXPECT_EQ(CurrentFile, QString::fromStdString(existing));
        EXPECT_EQ(form->windowTitle(), "Glimwick - shown.txt");
        // The next Save asks about the chosen name.
        scripted.messages.answers = {MessageButton::Cancel};
        click("FileSaveItem");
        EXPECT_EQ(questions().back(), "OK to overwrite " + QString::fromStdString(existing));
        // Cleared for the next round, which would otherwise still carry this round's questions.
        scripted.messages.shown.clear();
    }
}

TEST_F(SaveCommand, CancelledDialogChangesNothing) {
    CurrentFile = path("kept.txt");
    scripted.files.cancel();
    click("FileSaveAsItem");
    EXPECT_EQ(CurrentFile, path("kept.txt"));
    EXPECT_FALSE(QFileInfo::exists(path("kept.txt")));
    EXPECT_TRUE(scripted.messages.shown.empty());
}

// Three dialogs in a row: the first shows how a long working name is offered, the second picks a
// name and filter 2, and the third must offer both again.
TEST_F(SaveCommand, DialogKeepsTheFilterAndOffersTheWorkingNameCut) {
    CurrentFile = "/" + QString(300, 'n');
    scripted.files.cancel();
    click("FileSaveAsItem");
    scripted.files.choose(path("a.txt"), 2);
    click("FileSaveAsItem");
    scripted.files.cancel();
    click("FileSaveAsItem");
    ASSERT_EQ(scripted.files.requests.size(), 3u);
    // The working name has 301 characters, a slash and 300 letters; the dialog is offered the
    // first 260, a slash and 259 letters. left(0) adds nothing to the expected text.
    EXPECT_EQ(scripted.files.requests[0].fileName, CurrentFile.left(0) + "/" + QString(259, 'n'));
    EXPECT_EQ(scripted.files.requests[2].fileName, path("a.txt"));
    EXPECT_EQ(scripted.files.requests[2].filterIndex, 2);
}

TEST_F(SaveCommand, EmptyBoxGivesAnRtfDocumentWithoutText) {
    scripted.files.choose(path("empty.rtf"));
    click("FileSaveAsItem");
    const std::string saved = readBytes(path("empty.rtf").toStdString());
    EXPECT_TRUE(saved.starts_with("{\\rtf1"));
    // The group must be closed at the very end; one line end after the brace is allowed.
    EXPECT_TRUE(saved.ends_with("}") || saved.ends_with("}\n") || saved.ends_with("}\r\n"));
    EXPECT_EQ(savedText(path("empty.rtf")), "");
}

// Three targets that cannot be written. The read-only file exists and is asked about first, while
// the folder and the path in a missing folder fail without a question. In each case the error
// names the target, the target becomes the working name, and the text stays in the box.
TEST_F(SaveCommand, FailuresKeepTheFileAndTheName) {
    const std::string locked = dir.write("locked.txt", "read-only contents");
    ::chmod(locked.c_str(), 0444);
    const struct {
        QString target;
        bool asked;
    } rows[] = {
        {QString::fromStdString(locked), true},
        {QString::fromStdString(dir.path().string()), false},  // a folder
        {path("no-folder/out.txt"), false},
    };
    form->RichTextBox->setPlainText("text");
    for (const auto& row : rows) {
        scripted.messages.shown.clear();
        // Set anew for each row, because only the first row uses the answer up.
        scripted.messages.answers = {MessageButton::Yes};
        scripted.files.choose(row.target);
        click("FileSaveAsItem");
        EXPECT_EQ(questions().size(), row.asked ? 1u : 0u) << row.target.toStdString();
        EXPECT_EQ(scripted.messages.errors(),
                  std::vector<QString>{"Cannot create file " + row.target + "."});
        EXPECT_EQ(CurrentFile, row.target);
        EXPECT_EQ(boxText(), "text");
    }
    EXPECT_EQ(readBytes(locked), "read-only contents");
}

// The format is set before the text, so that the text put in afterwards takes it on.
TEST_F(SaveCommand, FormatOfTheBoxIsSaved) {
    CharacterFormat format;
    format.face = "DejaVu Serif";
    format.pointSize = 14;
    format.bold = true;
    format.colour = Rgb{200, 0, 0};
    form->RichTextBox->setCharacterFormat(format);
    form->RichTextBox->setPlainText("styled");
    scripted.files.choose(path("styled.rtf"));
    click("FileSaveAsItem");
    const std::string saved = readBytes(path("styled.rtf").toStdString());
    EXPECT_NE(saved.find("DejaVu Serif;"), std::string::npos);
    // RTF counts font sizes in half points, so 14 points are written as 28.
    EXPECT_NE(saved.find("\\fs28"), std::string::npos);
    // Compared as a whole control word: a plain search for \b would also be satisfied by the \blue
    // of the colour table.
    EXPECT_TRUE(std::ranges::count(testing::rtfRunControlWords(saved), "\\b"));
    EXPECT_NE(saved.find("\\red200\\green0\\blue0;"), std::string::npos);
}

// A save that takes a while shows the progress window of an import; Cancel,
// possible while the old file is still untouched, leaves it byte for byte.
TEST_F(SaveCommand, LongSaveShowsItsProgressAndCancelKeepsTheOldFile) {
    // Without a delay the window appears even though this save may be quick.
    form->progressDelay = std::chrono::milliseconds(0);
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("line %1 of a long document\n").arg(i);
    form->RichTextBox->setPlainText(text);
    // Both rounds use the same file name and write the old contents afresh, so the folder must
    // hold a single entry after either of them.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "whole");
        const std::string target = dir.write("<i>report.rtf", "old contents");
        struct {
            QString title, label;
            bool cancellable = false;
        } seen;
        // A timer of zero fires whenever the save lets events through, which is the only chance to
        // look at the window while the click is still being handled.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            auto* window = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            // Waits until a progress dialog is there, then acts on the first sight of it only: a
            // recorded title means that the work is done.
            if (!window || !seen.title.isEmpty())
                return;
            seen.title = window->windowTitle();
            seen.label = window->labelText();
            auto* button = window->findChild<QPushButton*>();
            seen.cancellable = button->isEnabled();
            if (cancel)
                button->click();
        });
        probe.start(0);
        scripted.messages.answers = {MessageButton::Yes};
        scripted.files.choose(QString::fromStdString(target));
        click("FileSaveAsItem");

        EXPECT_EQ(seen.title, "Save");
        // The tag in the file name must appear as written, not as markup.
        EXPECT_EQ(seen.label, "Saving <i>report.rtf");
        EXPECT_TRUE(seen.cancellable);
        // Cancelling is not an error, so no box may follow it.
        EXPECT_TRUE(scripted.messages.errors().empty());
        // The chosen name is kept even when the save was cancelled.
        EXPECT_EQ(CurrentFile, QString::fromStdString(target));
        if (cancel)
            EXPECT_EQ(readBytes(target), "old contents");
        else
            EXPECT_EQ(savedText(QString::fromStdString(target)), text);
        // Nothing else is left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

// What a save tells its progress, asked at every line. A file that a rename
// would change (a second link) is rewritten in place: the document is gone
// through twice, measuring and then writing, and the bar shows each pass as
// half. A stop is taken only while the old file is untouched, and leaves it
// so, its other link too.
TEST_F(SaveCommand, ProgressCountsEveryPassAndStopsOnlyWhileTheFileIsUntouched) {
    // A Progress that is due every time, so each step the writer offers is recorded, and that
    // answers according to its Stop value. Having no window and no clock, it makes the steps
    // repeatable.
    class Recording : public Progress {
    public:
        enum class Stop { Never, AtOnce, WhenTooLate };
        explicit Recording(Stop stop) : stop_(stop) {}
        bool due() override { return true; }
        bool update(std::uint64_t done, std::uint64_t total, bool cancellable) override {
            steps.push_back({done, total, cancellable});
            // True lets the save go on. Never agrees to everything, AtOnce refuses the very first
            // step, and WhenTooLate refuses only the steps marked as not cancellable, a refusal
            // the save has to ignore.
            return stop_ == Stop::Never || (stop_ == Stop::WhenTooLate && cancellable);
        }
        struct Step {
            std::uint64_t done, total;
            bool cancellable;
        };
        std::vector<Step> steps;

    private:
        Stop stop_;
    };
    using Stop = Recording::Stop;

    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1 of a document larger than the writer's buffer\n").arg(i);
    form->RichTextBox->setPlainText(text);
    // The progress counts characters of the document, line ends included, not bytes of RTF.
    const auto total = std::uint64_t(form->RichTextBox->document()->characterCount());
    const std::string old = "old contents";
    const struct {
        const char* name;
        bool linked;
        Stop stop;
    } rows[] = {
        {"replaced", false, Stop::Never},
        {"replaced, stopped", false, Stop::AtOnce},
        {"in place", true, Stop::Never},
        {"in place, stopped", true, Stop::AtOnce},
        {"in place, too late", true, Stop::WhenTooLate},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = dir.write(std::string(row.name) + ".rtf", old);
        const std::string link = target + ".link";
        if (row.linked) {
            // The hard link is what makes the save write in place: a rename would leave the link
            // pointing to the old contents. Reading through it later tells whether both names
            // still share one file.
            ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
        }
        Recording progress(row.stop);
        if (row.stop == Stop::AtOnce) {
            // A stop comes out of saveRtf as Abort. One recorded step shows that the first refusal
            // was enough, with nothing asked after it.
            EXPECT_THROW(form->RichTextBox->saveRtf(target, &progress), Abort);
            EXPECT_EQ(progress.steps.size(), 1u);
            EXPECT_EQ(readBytes(target), old);
            if (row.linked) {
                EXPECT_EQ(readBytes(link), old);
            }
            continue;
        }
        form->RichTextBox->saveRtf(target, &progress);
        EXPECT_EQ(savedText(QString::fromStdString(target)), text);
        if (row.linked) {
            // Equal bytes under both names mean that the file was rewritten and not replaced.
            EXPECT_EQ(readBytes(link), readBytes(target));
        }
        // For a document of N characters the linked file counts to 2N, measuring from 0 to N and
        // writing from N to 2N; the replaced file counts to N only.
        const std::uint64_t passes = row.linked ? 2 : 1;
        ASSERT_FALSE(progress.steps.empty());
        std::uint64_t before = 0;
        bool written = false;  // once the file is touched, it stays so
        for (const auto& step : progress.steps) {
            EXPECT_EQ(step.total, passes * total);
            // Strictly rising across the passes too: the second pass goes on from where the first
            // ended, so the bar never jumps back.
            EXPECT_GT(step.done, before);
            before = step.done;
            // Once a step could not be cancelled, no later one may be. The flag is tested before
            // it takes this step's value, so the first such step passes.
            EXPECT_FALSE(written && step.cancellable);
            written = !step.cancellable;
        }
        // The last step must lie in the last pass, which for a linked file means past N.
        EXPECT_GT(progress.steps.back().done, (passes - 1) * total);
        // A replaced file can be cancelled at each step, as the old one is only exchanged at the
        // end; a linked file must reach the part that cannot.
        EXPECT_EQ(written, row.linked);
    }
}

// A FIFO is written straight; a reader that leaves before the end fails the
// save, and the text stays for another try. The program ignores SIGPIPE, and
// so does this test while it runs.
TEST_F(SaveCommand, FifoWhoseReaderLeavesFailsAndKeepsTheText) {
    struct sigaction ignore {
    }, before{};
    // With the signal ignored, a write to a pipe without a reader fails with EPIPE; otherwise it
    // would end the whole test program.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &before), 0);
    // Far more than a pipe holds, so that writing goes on after the reader left.
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("line %1 of a document longer than a pipe holds\n").arg(i);
    form->RichTextBox->setPlainText(text);
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until the other side opens it too, so the reader needs a thread of its
    // own. It takes at most 16 bytes and then leaves, while the save still has far more to write.
    std::thread reader([&fifo] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char first[16];
        (void)!::read(fd, first, sizeof first);
        ::close(fd);
    });
    scripted.files.choose(QString::fromStdString(fifo));
    click("FileSaveAsItem");
    // Joined before the FIFO's path, which the thread holds by reference, goes out of scope.
    reader.join();
    ::sigaction(SIGPIPE, &before, nullptr);

    EXPECT_EQ(scripted.messages.errors(), std::vector<QString>{"Failed to Save Stream."});
    EXPECT_EQ(boxText(), text);
    EXPECT_EQ(CurrentFile, QString::fromStdString(fifo));
}

// A FIFO that has no reader yet: the save waits for one, with the progress
// window at the usual time; Cancel ends it with nothing written, and a reader
// that comes gets the whole document.
TEST_F(SaveCommand, FifoWithoutAReaderWaitsWithTheProgressWindow) {
    form->RichTextBox->setPlainText("through\nthe fifo\n");
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "a reader comes");
        const std::string fifo = dir.file(cancel ? "cancelled" : "read");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        std::thread reader;
        struct {
            QString title;
            bool cancellable = false;
        } seen;
        // The callback runs once the progress window is up and then ends the wait, either by a
        // click on Cancel or by starting the reader. Starting it only here makes sure that the
        // save really had to wait.
        testing::whenModalShows([&](QWidget& modal) {
            auto* window = qobject_cast<QProgressDialog*>(&modal);
            ASSERT_NE(window, nullptr);
            seen.title = window->windowTitle();
            auto* button = window->findChild<QPushButton*>();
            seen.cancellable = button->isEnabled();
            if (cancel)
                button->click();
            else
                reader = std::thread([&] { received = readBytes(fifo); });
        });
        // Started before the click, so that the time measured covers the whole wait.
        QElapsedTimer clock;
        clock.start();
        scripted.files.choose(QString::fromStdString(fifo));
        click("FileSaveAsItem");
        // No thread was started in the cancelled round. In the other, received may only be read
        // after the join.
        if (reader.joinable())
            reader.join();

        // The callback that ends the wait needs the window, so a shorter time would mean that the
        // window came too early.
        EXPECT_GE(clock.elapsed(), form->progressDelay.count());
        EXPECT_EQ(seen.title, "Save");
        EXPECT_TRUE(seen.cancellable);
        EXPECT_TRUE(scripted.messages.shown.empty());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(CurrentFile, QString::fromStdString(fifo));
        EXPECT_EQ(boxText(), "through\nthe fifo\n");
        // The path must still be a FIFO: a save that renames a new file over it would have left a
        // regular one.
        EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
        if (cancel) {
            // No writer holds it: a reader finds it ended at once, empty.
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            char byte;
            // Opened with O_NONBLOCK, a FIFO without a writer gives 0, the end of the file. If the
            // save still held it open, the read would give -1, and any bytes already written would
            // give 1.
            EXPECT_EQ(::read(fd, &byte, 1), 0);
            ::close(fd);
        } else {
            const std::u16string text = testing::rtfText(received);
            EXPECT_EQ(QString::fromUtf16(text.data(), qsizetype(text.size())), boxText());
        }
    }
}

// The real Qt save dialog: the name is used exactly as typed, and it asks no
// question of its own about an existing file.
TEST(RealSaveDialog, ReturnsTheTypedNameWithoutAnExtension) {
    testing::TempDir dir;
    const QString existing = QString::fromStdString(dir.write("noext", "x"));
    const auto answer = testing::askRealFileDialog(
        {FileDialogRequest::Mode::Save, parseFilter("All Files|*|Text Files|txt"), 2, QString()},
        existing,
        [](QFileDialog& dialog) { EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->path, existing);
    EXPECT_EQ(answer->filterIndex, 2);
}

// A remembered name whose folder is gone is offered whole, and confirming it
// aims at that very path, not at one under the folder the dialog shows.
TEST(RealSaveDialog, NameWhoseFolderIsGoneStaysAbsolute) {
    testing::TempDir dir;
    const QString gone = QString::fromStdString(dir.file("gone/deeper/recovered.rtf"));
    QString offered, folder;
    const auto answer = testing::askRealFileDialog(
        {FileDialogRequest::Mode::Save, parseFilter("All Files|*|Text Files|txt"), 1, gone},
        QString(), [&](QFileDialog& dialog) {
            // Taken while the dialog is open, then compared after it has closed.
            offered = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
            folder = dialog.directory().absolutePath();
        });
    EXPECT_EQ(offered, gone);
    EXPECT_EQ(folder, QString::fromStdString(dir.path().string()));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->path, gone);
}

}  // namespace
}  // namespace glimwick

namespace glimwick {
namespace {

// What the Options menu sets is the document's format that Save writes.
TEST_F(SaveCommand, FontAndTextColourFromTheOptionsMenuAreSaved) {
    FontChoice font;
    font.face = FontChoice::Face{"DejaVu Serif", AnsiCharset};
    font.pointSize = 12;
    font.italic = true;
    font.underline = true;
    scripted.fonts.choose(font);
    click("MenuFont");
    scripted.colours.choose(QColor(0, 0, 160));
    click("MenuColText");
    form->RichTextBox->setPlainText("formatted");
    scripted.files.choose(path("options.rtf"));
    click("FileSaveAsItem");
    const std::string saved = readBytes(path("options.rtf").toStdString());
    // The font table entry holds the charset chosen along with the face, and the colour table
    // holds the three parts of the colour.
    for (const char* expected : {"\\fcharset0 DejaVu Serif;", "\\red0\\green0\\blue160;"})
        EXPECT_NE(saved.find(expected), std::string::npos) << expected;
    const auto words = testing::rtfRunControlWords(saved);
    for (const char* expected : {"\\fs24", "\\i", "\\ul", "\\cf1"})
        EXPECT_TRUE(std::ranges::count(words, expected)) << expected;
    // Bold was not chosen, so it must not appear beside italic and underline.
    EXPECT_FALSE(std::ranges::count(words, "\\b"));
    EXPECT_EQ(savedText(path("options.rtf")), "formatted");
}

}  // namespace
}  // namespace glimwick
