/*
 * Checks the About window in two settings: shown directly on the main window, for text, layout,
 * fonts, focus and clicks, and opened by the Help command, for modality, closing and destruction.
 * Message dialogs are mostly scripted, so a click on the product name leaves a recorded request
 * instead of a real box; one test uses real dialogs and another a set that throws. In the modal
 * cases the step to run is registered before the command, which returns only once the window has
 * closed.
 */
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

#include "app/About.h"
#include "platform/core/Failure.h"
#include "support/Modal.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::ScriptedMessageDialogs;
using testing::whenModalShows;
using testing::WindowFixture;

// The help text's lines that are given word for word, blanks included.
const struct {
    // Counts from 1, so a check reads lines[number - 1]. The numbers left out here (19, 23, 50,
    // 55, 56, 59, 60 and 62) are covered by kToldLines.
    int number;
    const char* text;
} kGivenLines[] = {
    {1, "1   Introduction"},
    {2, "2   Using the program"},
    {3, "3   Poblems"},
    {4, "4   Credits"},
    {5, ""},
    {6, "---"},
    {7, ""},
    {8, "1.  Introduction"},
    {9, ""},
    {10, "This is a free program that loads text from any file - be it an executable,"},
    {11, "picture, archive, or word processor document.  This is especially useful"},
    {12, "when a file becomes slightly corrupted - when word processor will not"},
    {13, "load the file at all, you can use this program to save the text from it."},
    {14, ""},
    {15, "How this program works is simple.  As it loads a file it discards any "},
    {16, "characters that aren't plain text ('control characters' that when corrupted"},
    {17, "will usually cause your word proccessor to do messy things). "},
    {18, ""},
    {20, "the basics required, is very reliable, and with none of the bloated fancy"},
    {21, "features that you'd never use anyway.  "},
    {22, ""},
    {24, "Distribute widely!"},
    {25, ""},
    {26, ""},
    {27, "2.  Using the program"},
    {28, ""},
    {29, "To run this program:"},
    {30, ""},
    {31, "Go to File->Open and choose the file. Click OK."},
    {32, "Go to File->Save and choose a file name to save as. Click OK."},
    {33, ""},
    {34, "Done!"},
    {35, ""},
    {36, "You'll notice the text that is retreived appear in the main text box. You "},
    {37, "can edit this if you like, say to remove any corrupted text you can see."},
    {38, ""},
    {39, "Features of the program:"},
    {40, ""},
    {41, "Configurable colours - in the Options menu."},
    {42, "Configurable fonts - in the Options menu."},
    {43, "Adjustable word wrap - in the Options menu."},
    {44, ""},
    {45, ""},
    {46, "3.  Problems"},
    {47, ""},
    {48, "None known as of yet."},
    {49, ""},
    {51, ""},
    {52, ""},
    {53, "4.  Credits"},
    {54, ""},
    {57, ""},
    {58, ""},
    {61, ""},
};

// The lines told by what they say, with what each must hold.
const struct {
    int number;
    const char* pattern;
} kToldLines[] = {
    {19, R"(family of small utilities.*- and as such has all$)"},
    {19, R"("\w+")"},
    {23, R"(C\+\+.*Qt.*freeware)"},
    {50, R"(^Suggestions and problem reports .*issue tracker \(see below\)$)"},
    {55, R"(credit .*makers of .*C\+\+.*Qt)"},
    {56, R"(programming software\.$)"},
    {59, R"(Glimwick)"},
    {60, R"(issue tracker)"},
    {62, R"(^Made with C\+\+ and Qt$)"},
};

// The split keeps empty parts, so a blank line stays an entry and index i is line i + 1.
QStringList memoLines(const TAboutBox& box) {
    return box.Memo1->toPlainText().split(u'\n');
}

// Only alpha counts, not colour. A null icon gives an empty image, the loops do not run and the
// result is true, so a missing icon and a fully transparent one both pass.
bool isBlank(const QIcon& icon) {
    const QImage image = icon.pixmap(16, 16).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

// An About window on the main window, shown without a modal loop.
class AboutBox : public WindowFixture {
protected:
    AboutBox() : box(new TAboutBox(form.get(), scripted.messages, form->dispatcher())) {
        box->show();
    }

    // Does not own the window, and turns null if the window is destroyed.
    QPointer<TAboutBox> box;
};

TEST_F(AboutBox, HelpTextHasItsLinesFromTheFirst) {
    const QStringList lines = memoLines(*box);
    // Fatal on a mismatch, because the loops below index up to lines[61].
    ASSERT_EQ(lines.size(), 62);
    for (const auto& line : kGivenLines)
        EXPECT_EQ(lines[line.number - 1], QString::fromLatin1(line.text)) << "line " << line.number;
    for (const auto& line : kToldLines) {
        EXPECT_TRUE(lines[line.number - 1].contains(QRegularExpression(line.pattern)))
            << "line " << line.number << ": " << lines[line.number - 1].toStdString();
    }
    // The given lines hold no such character, so this matters for the lines matched by pattern,
    // whose other words go unchecked.
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_FALSE(lines[i].contains(u'@')) << "line " << i + 1 << " holds an address";
    // Caret and scroll bar are checked apart, since a view can be scrolled away from its caret.
    EXPECT_EQ(box->Memo1->textCursor().position(), 0);
    EXPECT_EQ(box->Memo1->verticalScrollBar()->value(), 0);
}

// The lines were written for the original face; its stand-in keeps each on
// one line of the memo, as there.
TEST_F(AboutBox, EachHelpLineFitsTheMemo) {
    auto* layout =
        qobject_cast<QPlainTextDocumentLayout*>(box->Memo1->document()->documentLayout());
    ASSERT_NE(layout, nullptr);
    for (QTextBlock line = box->Memo1->document()->begin(); line.isValid(); line = line.next()) {
        // The memo lays out its blocks only as they are needed. Without this call a line below the
        // visible part could report a count of 0.
        layout->ensureBlockLayout(line);
        // The memo wraps at its width, so a line too wide for it would count 2 or more.
        EXPECT_EQ(line.layout()->lineCount(), 1)
            << "line " << line.blockNumber() + 1 << ": " << line.text().toStdString();
    }
}

TEST_F(AboutBox, ComponentsStandWhereDeclared) {
    // A size of -1 means sized to the text.
    const struct {
        const char* name;
        const char* parent;
        // Relative to the named parent, as pos() is. Memo1, for example, ends at x = 16 + 369 =
        // 385 and y = 128 + 169 = 297, inside Panel1's 401 by 313.
        QRect geometry;
    } rows[] = {
        {"Panel1", "AboutBox", {8, 8, 401, 313}},     {"ProgramIcon", "Panel1", {16, 16, 41, 41}},
        {"ProductName", "Panel1", {112, 16, -1, -1}}, {"Version", "Panel1", {112, 56, -1, -1}},
        {"Label1", "Panel1", {112, 88, -1, -1}},      {"Memo1", "Panel1", {16, 128, 369, 169}},
        {"OKButton", "AboutBox", {167, 332, 75, 25}},
    };
    EXPECT_EQ(box->objectName(), "AboutBox");
    EXPECT_EQ(box->size(), QSize(413, 363));
    for (const auto& row : rows) {
        const auto* widget = box->findChild<QWidget*>(row.name);
        ASSERT_NE(widget, nullptr) << row.name;
        // findChild searches the whole tree below the window, so a widget placed under the wrong
        // parent would still be found; this line catches it.
        EXPECT_EQ(widget->parentWidget()->objectName(), row.parent) << row.name;
        EXPECT_EQ(widget->pos(), row.geometry.topLeft()) << row.name;
        // Testing the width is enough, as the rows set width and height to -1 together. The size
        // then expected is the label's own hint, which follows its font and text.
        const QSize size = row.geometry.width() < 0 ? widget->sizeHint() : row.geometry.size();
        EXPECT_EQ(widget->size(), size) << row.name;
    }
}

TEST_F(AboutBox, WindowSettings) {
    EXPECT_EQ(box->windowTitle(), "About");
    const Qt::WindowFlags flags = box->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Equal limits leave the user nothing to resize; the size itself is checked in
    // ComponentsStandWhereDeclared.
    EXPECT_EQ(box->minimumSize(), box->maximumSize());
    EXPECT_TRUE(isBlank(box->windowIcon()));
    // Compared with the application's current palette, so the check does not depend on the
    // platform's colours.
    EXPECT_EQ(box->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Button));

    const struct {
        QWidget* widget;
        // QFont::pixelSize() is -1 for a font set in points, so such a font fails here even if it
        // looks the same size.
        int pixelHeight;
    } fonts[] = {{box, 11},          {box->Memo1, 11}, {box->OKButton, 11}, {box->ProductName, 24},
                 {box->Version, 19}, {box->Label1, 19}};
    for (const auto& row : fonts) {
        // family() gives the name asked for, not the face the system found, so this passes where
        // the font is not installed.
        EXPECT_EQ(row.widget->font().family(), "MS Sans Serif")
            << row.widget->objectName().toStdString();
        EXPECT_EQ(row.widget->font().pixelSize(), row.pixelHeight)
            << row.widget->objectName().toStdString();
    }

    EXPECT_EQ(box->Panel1->frameShape(), QFrame::Box);
    EXPECT_EQ(box->Panel1->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(box->ProductName->text(), "Glimwick");
    EXPECT_EQ(box->Version->text(), "Version 1.0   (NOV-1999)");
    EXPECT_TRUE(box->Label1->text().contains(QRegularExpression(R"(^\(C\+\+ and Qt.*\)$)")));
    EXPECT_FALSE(box->ProgramIcon->pixmap().isNull());
    EXPECT_EQ(box->ProgramIcon->pixmap().size(), QSize(32, 32));
    // With scaling off and the alignment below, the 32 by 32 image sits in the top left corner of
    // its 41 by 41 label.
    EXPECT_FALSE(box->ProgramIcon->hasScaledContents());
    EXPECT_EQ(box->ProgramIcon->alignment(), Qt::AlignLeft | Qt::AlignTop);

    EXPECT_TRUE(box->Memo1->isReadOnly());
    EXPECT_EQ(box->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(box->OKButton->text(), "OK");
    EXPECT_TRUE(box->OKButton->isDefault());
}

TEST_F(AboutBox, FocusStartsInTheHelpTextThenGoesToOk) {
    // focusWidget() of the window names the child that has the focus or would get it, so this does
    // not need the window to be active.
    EXPECT_EQ(box->focusWidget(), box->Memo1);
    // The widget expected after each Tab. The second step shows the order wraps round, the first
    // and third that the help text passes Tab on instead of keeping it.
    const QWidget* order[] = {box->OKButton, box->Memo1, box->OKButton};
    for (const QWidget* next : order) {
        ASSERT_NE(box->focusWidget(), nullptr);
        QTest::keyClick(box->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(box->focusWidget(), next);
    }
}

TEST_F(AboutBox, OnlyTheProductNameAnswersAClick) {
    const struct {
        // The widget that receives the event. For the memo that is the viewport, where a scroll
        // area gets its clicks.
        QWidget* widget;
        Qt::MouseButton button;
        bool answers;
    } rows[] = {
        {box->ProductName, Qt::LeftButton, true},        {box->ProductName, Qt::RightButton, false},
        {box->Version, Qt::LeftButton, false},           {box->Label1, Qt::LeftButton, false},
        {box->ProgramIcon, Qt::LeftButton, false},       {box->Panel1, Qt::LeftButton, false},
        {box->Memo1->viewport(), Qt::LeftButton, false},
    };
    for (const auto& row : rows) {
        // Requests pile up in this list; without clearing it, the rows that expect none would
        // still count the one from the first row.
        scripted.messages.shown.clear();
        QTest::mouseClick(row.widget, row.button, {}, QPoint(5, 5));
        ASSERT_EQ(scripted.messages.shown.size(), row.answers ? 1u : 0u)
            << row.widget->objectName().toStdString();
        EXPECT_TRUE(box->isVisible());
    }
    EXPECT_EQ(box->ProductName->cursor().shape(), Qt::ArrowCursor);
    // An arrow could also have been set on the label itself; the attribute being off shows that
    // the label has no cursor of its own.
    EXPECT_FALSE(box->ProductName->testAttribute(Qt::WA_SetCursor));

    // Pressed on the name but let go elsewhere: no click.
    scripted.messages.shown.clear();
    QTest::mousePress(box->ProductName, Qt::LeftButton, {}, QPoint(5, 5));
    // The point is relative to the label, so (-5, -5) lies above and to the left of it. The
    // release still goes to the label, as it does for a widget that took the press.
    QTest::mouseRelease(box->ProductName, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_TRUE(scripted.messages.shown.empty());
}

TEST_F(AboutBox, NameOriginIsAnInformationNotice) {
    // With no position given, QTest clicks the widget's centre.
    QTest::mouseClick(box->ProductName, Qt::LeftButton);
    ASSERT_EQ(scripted.messages.shown.size(), 1u);
    const MessageRequest& message = scripted.messages.shown.front();
    EXPECT_EQ(message.kind, MessageKind::Information);
    EXPECT_EQ(message.caption, "Information");
    EXPECT_EQ(message.buttons, MessageButtons(MessageButton::Ok));
    // Only the subject is pinned down; the wording may change.
    EXPECT_TRUE(message.text.contains("name")) << message.text.toStdString();
}

TEST_F(AboutBox, AClickInTheHelpTextOnlyMovesTheCaret) {
    // Block numbers count from 0, so 3 is the fourth line.
    const QTextBlock fourth = box->Memo1->document()->findBlockByNumber(3);
    // cursorRect answers in viewport coordinates, which is why the click goes to the viewport. The
    // caret of a fresh cursor is at the start of the block, and two pixels further right is still
    // in that line.
    const QPoint inFourth = box->Memo1->cursorRect(QTextCursor(fourth)).center() + QPoint(2, 0);
    QTest::mouseClick(box->Memo1->viewport(), Qt::LeftButton, {}, inFourth);
    EXPECT_EQ(box->Memo1->textCursor().blockNumber(), 3);
    EXPECT_EQ(memoLines(*box)[3], "4   Credits");
    EXPECT_TRUE(scripted.messages.shown.empty());
    EXPECT_TRUE(box->isVisible());
}

TEST_F(AboutBox, OkEndsTheModalDisplayWithResultOne) {
    // The fixture has already shown the window, and a change of modality takes effect only on a
    // window that is hidden and shown again.
    box->hide();
    // Queued so that it runs inside the event loop of exec(), which does not return until the
    // window is closed.
    QTimer::singleShot(0, box, [this] { QTest::mouseClick(box->OKButton, Qt::LeftButton); });
    // 1 is QDialog::Accepted.
    EXPECT_EQ(box->exec(), 1);
}

// The real name-origin message, however it is closed, leaves the About window
// open.
using NameMessage = WindowFixture;

TEST_F(NameMessage, ClosingItLeavesAboutOpen) {
    QtMessageDialogs realMessages;
    auto* shown = new TAboutBox(form.get(), realMessages, form->dispatcher());
    shown->show();
    const struct {
        const char* how;
        std::function<void(QDialog&)> close;
    } rows[] = {
        {"Enter", [](QDialog& m) { QTest::keyClick(&m, Qt::Key_Return); }},
        {"Escape", [](QDialog& m) { QTest::keyClick(&m, Qt::Key_Escape); }},
        {"close box", [](QDialog& m) { m.close(); }},
        {"OK", [](QDialog& m) { m.findChild<QPushButton*>("OK")->click(); }},
    };
    // One About window serves all the rows, so each later row also shows that it still answers
    // after the previous message closed.
    for (const auto& row : rows) {
        // Fresh in each round: if no message appears, the caption stays empty and its check fails
        // instead of passing on the last row's value.
        QString caption;
        QStringList buttons;
        bool messageStayed = false;
        // Must come before the click, which returns only after the modal message has closed.
        whenModalShows([&](QWidget& modal) {
            auto* message = qobject_cast<QDialog*>(&modal);
            ASSERT_NE(message, nullptr);
            caption = message->windowTitle();
            for (const QPushButton* b : message->findChildren<QPushButton*>())
                buttons << b->text();
            row.close(*message);
            messageStayed = message->isVisible();
            // Closes a message that the row's action left open, so its loop ends and the test
            // fails below instead of hanging.
            if (messageStayed)
                message->done(0);
        });
        QTest::mouseClick(shown->ProductName, Qt::LeftButton);
        EXPECT_EQ(caption, "Information") << row.how;
        EXPECT_EQ(buttons, QStringList{"OK"}) << row.how;
        EXPECT_FALSE(messageStayed) << row.how;
        EXPECT_TRUE(shown->isVisible()) << row.how;
    }
}

// The About window as Help > About opens it, from the main window.
class HelpAbout : public WindowFixture {
protected:
    struct Opening {
        // Set once the modal window proves to be a TAboutBox. While it is false, the other fields
        // keep their defaults.
        bool opened = false;
        bool ownedByMainWindow = false;
        bool applicationModal = false;
        bool stillOpen = false;  // after the step
        bool destroyed = false;  // once the command returned
    };

    // Runs Help > About and, while the window is shown, step. A window that
    // the step left open is closed afterwards.
    Opening open(const std::function<void(TAboutBox&)>& step) {
        Opening opening;
        // Turns null when the window is destroyed, so it can still be examined after the command,
        // where a plain pointer would dangle.
        QPointer<TAboutBox> seen;
        whenModalShows([&](QWidget& modal) {
            auto* box = qobject_cast<TAboutBox*>(&modal);
            ASSERT_NE(box, nullptr);
            seen = box;
            opening.opened = true;
            opening.ownedByMainWindow = box->parent() == form.get();
            opening.applicationModal = box->windowModality() == Qt::ApplicationModal;
            step(*box);
            // Read before the forced closing, so it tells what the step did.
            opening.stillOpen = box->isVisible();
            if (opening.stillOpen)
                box->done(0);
        });
        click("HelpAboutItem");
        // The pointer is also null when no window ever came, hence the test of opened.
        opening.destroyed = opening.opened && seen.isNull();
        return opening;
    }
};

TEST_F(HelpAbout, EachWayOfClosingEndsAndDestroysTheWindow) {
    const struct {
        const char* how;
        std::function<void(TAboutBox&)> act;
        // Where this is false, open() closes the window itself afterwards, and it must be
        // destroyed just the same.
        bool closes;
    } rows[] = {
        {"click OK", [](TAboutBox& b) { QTest::mouseClick(b.OKButton, Qt::LeftButton); }, true},
        {"Enter on OK",
         [](TAboutBox& b) {
             b.OKButton->setFocus();
             QTest::keyClick(b.OKButton, Qt::Key_Return);
         },
         true},
        {"Space on OK",
         [](TAboutBox& b) {
             b.OKButton->setFocus();
             QTest::keyClick(b.OKButton, Qt::Key_Space);
         },
         true},
        {"close box", [](TAboutBox& b) { b.close(); }, true},
        // There is no cancel button.
        {"Escape", [](TAboutBox& b) { QTest::keyClick(b.Memo1, Qt::Key_Escape); }, false},
        // Enter in the help text stays there.
        {"Enter in the help text", [](TAboutBox& b) { QTest::keyClick(b.Memo1, Qt::Key_Return); },
         false},
    };
    for (const auto& row : rows) {
        const Opening opening = open(row.act);
        ASSERT_TRUE(opening.opened) << row.how;
        EXPECT_TRUE(opening.ownedByMainWindow) << row.how;
        EXPECT_TRUE(opening.applicationModal) << row.how;
        EXPECT_EQ(opening.stillOpen, !row.closes) << row.how;
        EXPECT_TRUE(opening.destroyed) << row.how;
        // A window that was merely hidden and kept as a child of the main form would be found
        // here.
        EXPECT_EQ(form->findChild<TAboutBox*>(), nullptr) << row.how;
    }
    EXPECT_TRUE(scripted.messages.shown.empty());
}

TEST_F(HelpAbout, SecondOpeningStartsAgainAtLineOne) {
    open([](TAboutBox& box) {
        QScrollBar* bar = box.Memo1->verticalScrollBar();
        // Without a range to scroll, the end and the start would look alike and the second opening
        // would prove nothing.
        ASSERT_GT(bar->maximum(), 0);
        box.Memo1->moveCursor(QTextCursor::End);
        bar->setValue(bar->maximum());
    });
    // None of the three starts at 0, so a second opening whose step never ran cannot pass.
    int position = -1;
    int scrolled = -1;
    int topBlock = -1;
    open([&](TAboutBox& box) {
        position = box.Memo1->textCursor().position();
        scrolled = box.Memo1->verticalScrollBar()->value();
        // The line found at the viewport's top corner, independent of the caret and of the bar's
        // value.
        topBlock = box.Memo1->cursorForPosition(QPoint(0, 0)).blockNumber();
    });
    EXPECT_EQ(position, 0);
    EXPECT_EQ(scrolled, 0);
    EXPECT_EQ(topBlock, 0);
}

TEST_F(HelpAbout, MainWindowTakesNoInputWhileOpen) {
    form->show();
    form->activateWindow();
    form->RichTextBox->setFocus();
    form->RichTextBox->setPlainText("kept");
    // Input sent to the QWindow goes through Qt's check for a blocking modal window; events handed
    // straight to a widget would bypass it.
    QWindow* mainWindow = form->windowHandle();
    ASSERT_NE(mainWindow, nullptr);
    // The click is aimed at the window, so the button's centre is mapped to the form's
    // coordinates.
    const QPoint newButton =
        form->SpeedButton1->mapTo(form.get(), form->SpeedButton1->rect().center());

    const Opening opening = open([&](TAboutBox&) {
        QTest::keyClick(mainWindow, Qt::Key_X);
        QTest::mouseClick(mainWindow, Qt::LeftButton, {}, newButton);
    });
    ASSERT_TRUE(opening.opened);
    EXPECT_EQ(boxText(), "kept");

    // The same input once the window has closed does reach the main window.
    QTest::keyClick(mainWindow, Qt::Key_X);
    // setPlainText left the caret at the start, so the letter lands before "kept".
    EXPECT_EQ(boxText(), "xkept");
    // That this click empties the box shows the point was right, so the earlier one was blocked
    // and did not simply miss.
    QTest::mouseClick(mainWindow, Qt::LeftButton, {}, newButton);
    EXPECT_EQ(boxText(), "");
}

// A failure of the name-origin message reaches the error box; the window
// stays until closed and is destroyed all the same.
TEST_F(HelpAbout, AFailureWhileShownReachesTheErrorBox) {
    struct FailingNotices : ScriptedMessageDialogs {
        // Only the information notice throws. Other requests go to the base class, whose record of
        // errors is read at the end.
        MessageButton ask(const MessageRequest& request) override {
            if (request.kind == MessageKind::Information)
                throw Failure("No notice today");
            return ScriptedMessageDialogs::ask(request);
        }
    } failing;
    // The dialogs are handed over at construction, so the fixture's form is replaced by one that
    // uses the failing set.
    form = std::make_unique<TGlimwickForm1>(Dialogs{&scripted.files, &failing});
    // The assignment above destroyed the previous form, so the global pointer has to follow to the
    // new one.
    GlimwickForm1 = form.get();

    const Opening opening = open([](TAboutBox& box) {
        QTest::mouseClick(box.ProductName, Qt::LeftButton);
        // Reached only because the exception does not come out of mouseClick.
        EXPECT_TRUE(box.isVisible());
        QTest::mouseClick(box.OKButton, Qt::LeftButton);
    });
    ASSERT_TRUE(opening.opened);
    EXPECT_FALSE(opening.stillOpen);
    EXPECT_TRUE(opening.destroyed);
    ASSERT_EQ(failing.errors().size(), 1u);
    // The thrown text has no full stop; it gains one on its way to the error box.
    EXPECT_EQ(failing.errors().front(), "No notice today.");
}

}  // namespace
}  // namespace glimwick
