/*
 * Runs the cut, copy and paste commands on the form's text box and checks the text, the clipboard
 * and the caret afterwards. Each case first goes through prepare(), which sets the box, the
 * selection and the system clipboard, so nothing carries over from the case before. One test
 * starts the commands from their menu items, the other calls the form's methods directly with
 * different senders.
 */
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::WindowFixture;

// What the clipboard holds before the command.
enum class Clip { Text, Empty, PictureOnly };

class EditCommands : public WindowFixture {
protected:
    // The anchor goes to `from` and the caret to `to`, so 3, 1 selects the same "bc" as 1, 3 but
    // with the caret in front.
    void prepare(const QString& text, int from, int to, Clip clip) {
        form->RichTextBox->setPlainText(text);
        QTextCursor cursor = form->RichTextBox->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        // textCursor() returns a copy, so the selection reaches the box only here.
        form->RichTextBox->setTextCursor(cursor);
        QClipboard* clipboard = QGuiApplication::clipboard();
        switch (clip) {
            case Clip::Text:
                clipboard->setText("XY");
                break;
            case Clip::Empty:
                clipboard->clear();
                break;
            case Clip::PictureOnly:
                // A picture alone gives the clipboard content but no text, so clipboardText() is
                // empty.
                clipboard->setImage(QImage(4, 4, QImage::Format_RGB32));
                break;
        }
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
};

TEST_F(EditCommands, WorkOnTheTextBoxThroughTheClipboard) {
    const struct {
        const char* item;
        int from, to;  // the selection in "abcd"
        Clip clip;
        const char* text;       // the box afterwards
        const char* clipboard;  // the clipboard's text afterwards
        // Copy leaves the caret at `to`. Cut leaves it where the selection began, and paste after
        // the two inserted characters: from 1 to 3, from 2 to 4.
        int caret;
    } rows[] = {
        {"EditCutItem", 1, 3, Clip::Text, "ad", "bc", 1},
        {"EditCutItem", 3, 1, Clip::Text, "ad", "bc", 1},
        {"EditCopyItem", 1, 3, Clip::Text, "abcd", "bc", 3},
        {"EditPasteItem", 1, 3, Clip::Text, "aXYd", "XY", 3},
        {"EditPasteItem", 2, 2, Clip::Text, "abXYcd", "XY", 4},
        // Nothing selected: neither box nor clipboard changes.
        {"EditCutItem", 2, 2, Clip::Text, "abcd", "XY", 2},
        {"EditCopyItem", 2, 2, Clip::Text, "abcd", "XY", 2},
        {"EditCutItem", 2, 2, Clip::Empty, "abcd", "", 2},
        // No text on the clipboard: nothing inserted, the selection stays.
        {"EditPasteItem", 1, 3, Clip::Empty, "abcd", "", 3},
        {"EditPasteItem", 2, 2, Clip::PictureOnly, "abcd", "", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.item << " " << row.from << ".." << row.to);
        prepare("abcd", row.from, row.to, row.clip);
        click(row.item);
        EXPECT_EQ(boxText(), row.text);
        EXPECT_EQ(clipboardText(), row.clipboard);
        EXPECT_EQ(form->RichTextBox->textCursor().position(), row.caret);
        EXPECT_TRUE(scripted.messages.shown.empty());
    }
}

// The sender must make no difference, be it null, a panel or the item of another command.
TEST_F(EditCommands, ActOnTheTextBoxWhateverWasClicked) {
    for (QObject* sender : {static_cast<QObject*>(nullptr), static_cast<QObject*>(form->Panel1),
                            static_cast<QObject*>(form->FileNewItem)}) {
        // Puts "XY" back on the clipboard each round, so the "ab" pasted below can only come from
        // this round's cut.
        prepare("abcd", 0, 2, Clip::Text);
        form->EditCut(sender);
        EXPECT_EQ(boxText(), "cd");
        form->EditPaste(sender);
        // The cut leaves the caret at 0; the first paste gives "abcd" with the caret at 2, and the
        // second inserts there, giving "ababcd".
        form->EditPaste(sender);
        EXPECT_EQ(boxText(), "ababcd");
        form->RichTextBox->selectAll();
        form->EditCopy(sender);
        EXPECT_EQ(clipboardText(), "ababcd");
    }
}

}  // namespace
}  // namespace glimwick
