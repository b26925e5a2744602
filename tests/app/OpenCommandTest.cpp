/*
 * Runs the Open command through the menu and the speed button and checks what it leaves behind:
 * the text in the box, the working name in CurrentFile, the caption and the messages shown. A test
 * writes a file into the fixture's folder, queues the dialog's answer and triggers the command,
 * then compares these four. A successful import turns the chosen name into one with a txt
 * extension and puts it in the caption; a failed one keeps the name as chosen and leaves the
 * caption alone. The last test leaves the script aside and answers a real Qt dialog.
 */
#include <sys/stat.h>

#include <QWindow>
#include <string>

#include "support/RealFileDialog.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::WindowFixture;

class OpenCommand : public WindowFixture {
protected:
    // Opens a file through the File menu, the dialog answering with path.
    void open(const std::string& path) {
        // The answer has to be queued before the click, because the command asks for it while the
        // click is being handled.
        scripted.files.choose(QString::fromStdString(path));
        click("FileOpenItem");
    }
    // Holds after a successful import only: failures leave the chosen path in CurrentFile without
    // the change of extension.
    void expectImported(const std::string& path) {
        const QString chosen = QString::fromStdString(path);
        EXPECT_EQ(CurrentFile, withTxtExtension(chosen));
        EXPECT_EQ(form->windowTitle(), "Glimwick - " + withTxtExtension(chosen));
    }
};

TEST_F(OpenCommand, ImportsTheLinesOfTheFile) {
    // A carriage return ends a line and the line feed after it is dropped, as are the bytes 0 and
    // 0xFF here; a last line without a return still gets its break. Lines are cut after 1025
    // characters: 1047 give 1025 + 22, and 4096 give three times 1025 + 1021. The explicit length
    // 6 keeps the leading zero byte, at which a plain literal would end.
    const struct {
        const char* name;
        std::string bytes;
        QString text;
    } rows[] = {
        {"empty.bin", "", ""},
        {"crlf.doc", "abc\r\ndef\r\n", "abc\ndef\n"},
        {"no-final-cr.doc", "abc\r\n\r\ndef", "abc\n\ndef\n"},
        {"binary.exe", std::string("\0A\rB\xFF\r", 6), "A\nB\n"},
        {"block.bin", std::string(1000, 'x') + "\r" + std::string(1047, 'z'),
         QString(1000, 'x') + "\n" + QString(1025, 'z') + "\n" + QString(22, 'z') + "\n"},
        {"blocks.bin", std::string(4096, 'y'),
         QString(1025, 'y') + "\n" + QString(1025, 'y') + "\n" + QString(1025, 'y') + "\n" +
             QString(1021, 'y') + "\n"},
    };
    // One window serves all rows, so each import must also clear away the text of the row before.
    for (const auto& row : rows) {
        const std::string path = dir.write(row.name, row.bytes);
        open(path);
        EXPECT_EQ(boxText(), row.text) << row.name;
        expectImported(path);
        EXPECT_TRUE(scripted.messages.errors().empty()) << row.name;
    }
}

TEST_F(OpenCommand, CaretEndsAfterTheLastLineOutsideTheUndoHistory) {
    open(dir.write("a.doc", "one\rtwo\r"));
    EXPECT_EQ(form->RichTextBox->textCursor().position(), boxText().size());
    // Undo must not bring back the state before the import, yet it stays enabled for what the user
    // types next.
    EXPECT_FALSE(form->RichTextBox->document()->isUndoAvailable());
    EXPECT_TRUE(form->RichTextBox->document()->isUndoRedoEnabled());
}

TEST_F(OpenCommand, CancelChangesNothing) {
    const std::string path = dir.write("a.doc", "kept\r");
    open(path);
    // Makes the box differ from the file, so that a cancelled command which imported the file
    // again would be noticed.
    form->RichTextBox->appendPlainText("typed");
    const QString text = boxText();
    scripted.files.cancel();
    click("FileOpenItem");
    EXPECT_EQ(boxText(), text);
    expectImported(path);
}

TEST_F(OpenCommand, SourceNamedTxtBecomesTheWorkingName) {
    const std::string path = dir.write("notes.txt", "x");
    open(path);
    EXPECT_EQ(CurrentFile, QString::fromStdString(path));
}

// The caption shows the name as it is, whatever it holds.
TEST_F(OpenCommand, CaptionShowsTheNameAsItIs) {
    // windowHandle() is null until the window has been created natively, which show() brings
    // about.
    form->show();
    // Qt treats "[*]" in a title as the place of its modified mark, so such names need care to
    // appear unchanged. The last literal is split because the "e" would otherwise be read as part
    // of the hex escape.
    for (const char* name : {"<b>bold<i>.doc", "a[*]b.doc", "[*][*]x",
                             "Gr\xc3\xbc\xc3\x9f"
                             "e \xe2\x82\xac \xce\xa9.doc"}) {
        const std::string path = dir.write(name, "x");
        open(path);
        // Reads the title handed to the window system, after Qt has dealt with the marks;
        // windowTitle() would just return the string that was set.
        EXPECT_EQ(form->windowHandle()->title(), "Glimwick - " + CurrentFile) << name;
    }
}

TEST_F(OpenCommand, SecondImportReplacesTheFirst) {
    open(dir.write("first.doc", "first\r"));
    const std::string second = dir.write("second.doc", "second\r");
    open(second);
    EXPECT_EQ(boxText(), "second\n");
    expectImported(second);
}

TEST_F(OpenCommand, ReadOnlyFileIsImportedAndLeftAlone) {
    const std::string path = dir.write("locked.doc", "safe\r\n");
    ::chmod(path.c_str(), 0444);
    open(path);
    EXPECT_EQ(boxText(), "safe\n");
    EXPECT_EQ(testing::readBytes(path), "safe\r\n");
}

TEST_F(OpenCommand, DialogOffersTheLastNameAndFilter) {
    const std::string path = dir.write("a.doc", "");
    scripted.files.choose(QString::fromStdString(path), 2);
    click("FileOpenItem");
    scripted.files.cancel();
    click("FileOpenItem");
    ASSERT_EQ(scripted.files.requests.size(), 2u);
    expectFirstUse(scripted.files.requests[0], FileDialogRequest::Mode::Open);
    // The dialog offers the source's own name, a.doc, and not the working name a.txt that the
    // import left in CurrentFile.
    EXPECT_EQ(scripted.files.requests[1].fileName, QString::fromStdString(path));
    EXPECT_EQ(scripted.files.requests[1].filterIndex, 2);
}

TEST_F(OpenCommand, FailuresLeaveTheStateOfTheirRow) {
    const struct {
        const char* name;
        const char* error;
    } rows[] = {
        {"missing.doc", "File not found."},
        {"no-folder/missing.doc", "Invalid filename."},
        {"", "I/O error 21."},  // the folder itself
    };
    // A caption that no import here would produce, so that any change to it shows.
    form->setWindowTitle("Glimwick - earlier.txt");
    for (const auto& row : rows) {
        form->RichTextBox->setPlainText("old text");
        // Messages pile up over the rows; without this the count of one below would fail from the
        // second row on.
        scripted.messages.shown.clear();
        const std::string path = dir.file(row.name);
        open(path);
        EXPECT_EQ(boxText(), "") << row.name;
        EXPECT_EQ(CurrentFile, QString::fromStdString(path)) << row.name;
        EXPECT_EQ(form->windowTitle(), "Glimwick - earlier.txt") << row.name;
        // Must stop the test when there is no message, since the next lines index the first one.
        ASSERT_EQ(scripted.messages.errors().size(), 1u) << row.name;
        EXPECT_EQ(scripted.messages.errors()[0], row.error);
        EXPECT_EQ(scripted.messages.shown[0].caption,
                  applicationTitle(QCoreApplication::applicationFilePath()));
    }
}

TEST_F(OpenCommand, FullBoxKeepsTheLinesBeforeAndWhatItTookOfTheRefusedOne) {
    // The refused line is cut to "efghi", and "lmn" after it never reaches the box.
    form->RichTextBox->setCapacity(10);
    const std::string path = dir.write("big.doc", "abcd\refghijk\rlmn\r");
    open(path);
    // "abcd" and its break take 5; 5 are left for "efghijk" and its break.
    EXPECT_EQ(boxText(), "abcd\nefghi");
    EXPECT_EQ(scripted.messages.errors(), std::vector<QString>{"RichEdit line insertion error."});
    EXPECT_EQ(CurrentFile, QString::fromStdString(path));
    EXPECT_EQ(form->windowTitle(), "Glimwick");
}

// The box takes lines in batches of millions of characters: an import
// longer than one batch gives the lines as they stand in the file, and a box
// that fills up in the second batch keeps exactly what fits, the first batch
// included.
TEST_F(OpenCommand, ImportLongerThanABatch) {
    std::string bytes;
    QString text;
    const auto batch = qsizetype(TRichTextBox::LineAppender::BatchChars);
    // Runs a quarter past one batch, so the second batch is begun but not filled.
    for (int i = 0; text.size() < batch + batch / 4; ++i) {
        // Lines of every length up to the filter's limit, so that no batch
        // ends on a line of its own.
        const std::string line =
            "line " + std::to_string(i) + ' ' + std::string(i % 1013, 'a' + i % 26);
        // Both kinds of line end take turns and must give the same single break in the box.
        bytes += line + (i % 2 ? "\r\n" : "\r");
        text += QString::fromStdString(line) + '\n';
    }
    const std::string path = dir.write("long.doc", bytes);
    open(path);
    // Compared inside EXPECT_TRUE, so that a failure does not print millions of characters.
    EXPECT_TRUE(boxText() == text) << "the lines differ";
    EXPECT_TRUE(scripted.messages.errors().empty());

    // The limit falls 12345 characters into the second batch, well inside the text, so the box has
    // to fill up there.
    const qsizetype capacity = batch + 12345;
    form->RichTextBox->setCapacity(capacity);
    open(path);
    EXPECT_TRUE(boxText() == text.left(capacity)) << "the box holds " << boxText().size();
    EXPECT_EQ(scripted.messages.errors(), std::vector<QString>{"RichEdit line insertion error."});
    EXPECT_EQ(CurrentFile, QString::fromStdString(path));
}

// A name beyond ASCII is the file's own everywhere: the file is found, the
// caption and the working name show it, Save writes under it, and a failure
// names it as it is.
TEST_F(OpenCommand, NamesBeyondAsciiAreKeptAsTheyAre) {
    const std::string name =
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1";
    const std::string source = dir.write(name + ".doc", "text\r");
    open(source);
    EXPECT_EQ(boxText(), "text\n");
    const QString saved = QString::fromStdString(dir.file(name + ".txt"));
    EXPECT_EQ(CurrentFile, saved);
    EXPECT_EQ(form->windowTitle(), "Glimwick - " + saved);
    click("FileSaveItem");
    EXPECT_TRUE(testing::readBytes(dir.file(name + ".txt")).starts_with("{\\rtf1"));

    // No folder has this name without an extension, so creating the file fails, and the message
    // must give the path unaltered.
    const QString missing = QString::fromStdString(dir.file(name + "/" + name + ".rtf"));
    scripted.files.choose(missing);
    click("FileSaveAsItem");
    EXPECT_EQ(scripted.messages.errors(),
              std::vector<QString>{"Cannot create file " + missing + "."});
}

TEST_F(OpenCommand, UsesTheImportSetOfTheCheckMarks) {
    const std::string path = dir.write("mixed.doc", "Hello, World 123!\r");
    // With this set the digits and the exclamation mark are dropped while letters, comma and
    // spaces stay, including the space before "123".
    form->MenuImp1->setChecked(false);
    form->MenuImp2->setChecked(true);
    open(path);
    EXPECT_EQ(boxText(), "Hello, World \n");
}

TEST_F(OpenCommand, NewAfterAnImportEmptiesAndForgetsTheName) {
    open(dir.write("a.doc", "text\r"));
    // The second round runs New on a window that is already empty and nameless, which must change
    // nothing and raise no message.
    for (int i = 0; i < 2; ++i) {
        click("FileNewItem");
        EXPECT_EQ(boxText(), "");
        EXPECT_EQ(CurrentFile, "");
        EXPECT_EQ(form->windowTitle(), "Glimwick");
    }
    EXPECT_TRUE(scripted.messages.shown.empty());
}

TEST_F(OpenCommand, SpeedButtonsRunTheSameCommands) {
    const std::string path = dir.write("a.doc", "by button\r");
    scripted.files.choose(QString::fromStdString(path));
    form->SpeedButton2->click();
    EXPECT_EQ(boxText(), "by button\n");
    form->SpeedButton1->click();
    EXPECT_EQ(boxText(), "");
    EXPECT_EQ(form->windowTitle(), "Glimwick");
}

// The real Qt dialog, answered by typing a name into it.
TEST(RealOpenDialog, ReturnsTheTypedName) {
    testing::TempDir dir;
    const QString path = QString::fromStdString(dir.write("typed.doc", "real\r"));
    const auto answer = testing::askRealFileDialog(
        {FileDialogRequest::Mode::Open, parseFilter("All Files|*|Text Files|txt"), 1, QString()},
        path, [](QFileDialog& dialog) {
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
            // Each pair of the filter string becomes one entry. The pattern "txt" has no wildcard
            // and is passed on as it is.
            EXPECT_EQ(dialog.nameFilters(), (QStringList{"All Files (*)", "Text Files (txt)"}));
        });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->path, path);
    // Filters count from 1, so this is still "All Files", as requested.
    EXPECT_EQ(answer->filterIndex, 1);
}

}  // namespace
}  // namespace glimwick
