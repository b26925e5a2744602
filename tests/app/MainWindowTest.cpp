/*
 * Checks the main window against fixed figures: how the client area is divided at opening and
 * after resizing, where the window opens, how it looks, and where the focus and typed keys go. The
 * fixture's helpers turn a component's name into a rectangle inside the central widget, so those
 * expected numbers do not depend on the height of the menu bar. Tests that need real geometry,
 * visibility or focus show the window themselves, and those about focus or keys also wait until it
 * is active, since before that no widget holds the focus.
 */
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include "platform/qt/SpeedButton.h"
#include "support/TestScreen.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::WindowFixture;

class MainWindow : public WindowFixture {
protected:
    // Waits for exposure so that layout and frame are settled before a test measures them. A
    // failed ASSERT leaves just this helper; the calling test goes on.
    void showWindow() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Sets the size of the client area, below the menu bar.
    void resizeClient(int width, int height) {
        // The form's height includes the menu bar, so it is added here: a client height of 200
        // under a 16 pixel bar asks for 216. Pending events then run, so that the layout is done
        // before place() reads it.
        form->resize(width, height + form->menuBar()->height());
        QApplication::processEvents();
    }
    // Gives null for a name that no descendant of the form has; place() uses the result unchecked,
    // so its names must exist.
    QWidget* component(const char* name) const {
        return form->findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Where a component stands in the client area.
    QRect place(const char* name) const {
        const QWidget* widget = component(name);
        // mapTo() needs the central widget to be an ancestor of the component. Mapping from there
        // makes nested components, such as a button on the bar, comparable with the panels.
        return {widget->mapTo(form->centralWidget(), QPoint(0, 0)), widget->size()};
    }
};

TEST_F(MainWindow, StartsWithTheClientAreaDividedAsDefined) {
    showWindow();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the first row below
    // the menu bar.
    EXPECT_EQ(form->centralWidget()->geometry(),
              QRect(0, form->menuBar()->geometry().bottom() + 1, 592, 380));
    // The rectangles tile 592 × 380 without gaps: 33 + 40 = 73 rows at the top and 10 at the
    // bottom leave 297, and 10 columns at each side leave 572 for the text box.
    const struct {
        const char* name;
        QRect rect;
    } rows[] = {
        {"SpeedBar", {0, 0, 592, 33}},  {"Panel4", {0, 33, 592, 40}},
        {"Panel1", {0, 370, 592, 10}},  {"Panel2", {0, 73, 10, 297}},
        {"Panel3", {582, 73, 10, 297}}, {"RichTextBox", {10, 73, 572, 297}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(place(row.name), row.rect) << row.name;
}

TEST_F(MainWindow, TextBoxTakesEveryChangeOfSizeDownToNothing) {
    showWindow();
    // The sizes grow, shrink and return to the starting one, then reach the limit: 20 is the two
    // side panels together, 83 is 33 + 40 + 10. The last size asks for less than that and must
    // give 20 × 83 again.
    const QSize sizes[] = {{800, 600}, {300, 200}, {592, 380}, {20, 83}, {0, 0}};
    for (const QSize size : sizes) {
        resizeClient(size.width(), size.height());
        // The window stops shrinking once nothing is left of the text box.
        const int w = std::max(size.width(), 20), h = std::max(size.height(), 83);
        EXPECT_EQ(form->centralWidget()->size(), QSize(w, h)) << size.width();
        EXPECT_EQ(place("SpeedBar"), QRect(0, 0, w, 33)) << w;
        EXPECT_EQ(place("Panel4"), QRect(0, 33, w, 40)) << w;
        EXPECT_EQ(place("Panel1"), QRect(0, h - 10, w, 10)) << w;
        EXPECT_EQ(place("Panel2"), QRect(0, 73, 10, h - 83)) << w;
        EXPECT_EQ(place("Panel3"), QRect(w - 10, 73, 10, h - 83)) << w;
        // The text box alone absorbs the change in both directions: at 300 × 200 it is 280 × 117,
        // at 20 × 83 it is 0 × 0.
        EXPECT_EQ(place("RichTextBox"), QRect(10, 73, w - 20, h - 83)) << w;
        EXPECT_EQ(place("SpeedButton1"), QRect(8, 4, 25, 25)) << w;
    }
}

TEST_F(MainWindow, OpensCentredOnTheScreen) {
    // The expected position holds for this screen area alone, so another one stops the test here
    // instead of giving a puzzling mismatch below.
    ASSERT_EQ(testing::testScreenArea(), testing::TestScreen);
    showWindow();
    // 592 × 380 below a menu bar 16 pixels high, in a frame 2 pixels wide.
    EXPECT_EQ(form->frameGeometry(), QRect(102, 200, 596, 400));
}

TEST_F(MainWindow, TooLargeForTheScreenOpensAtItsCorner) {
    ASSERT_EQ(testing::testScreenArea(), testing::TestScreen);
    // Resized before the first show, because the opening position is worked out from the size the
    // window has then.
    form->resize(900, 900);
    showWindow();
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(0, 0));
}

TEST_F(MainWindow, LooksAsDefined) {
    EXPECT_EQ(form->windowTitle(), "Glimwick");
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_EQ(form->font().family(), "MS Sans Serif");
    EXPECT_EQ(form->font().pixelSize(), 11);

    EXPECT_EQ(form->Panel4->text(), "Glimwick ver 1.0");
    EXPECT_EQ(form->Panel4->alignment(), Qt::AlignCenter);
    EXPECT_EQ(form->Panel4->font().family(), "MS Sans Serif");
    EXPECT_EQ(form->Panel4->font().pixelSize(), 19);

    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(form->palette().color(QPalette::Window), buttonFace);
    // The cast gives the braced list a single element type, which the loop needs to deduce it. The
    // panel's name goes into each message to tell the rounds apart.
    for (QFrame* panel : {form->SpeedBar, form->Panel1, form->Panel2, form->Panel3,
                          static_cast<QFrame*>(form->Panel4)}) {
        const std::string name = panel->objectName().toStdString();
        EXPECT_EQ(panel->palette().color(QPalette::Window), buttonFace) << name;
        // A child widget paints its Window colour just when this flag is set, so the palette check
        // alone would not show that the colour is seen.
        EXPECT_TRUE(panel->autoFillBackground()) << name;
        if (panel != form->SpeedBar) {
            EXPECT_EQ(panel->frameShape(), QFrame::NoFrame) << name;
        }
    }
    EXPECT_EQ(form->SpeedBar->frameShape(), QFrame::Panel);
    EXPECT_EQ(form->SpeedBar->frameShadow(), QFrame::Raised);
    EXPECT_EQ(form->SpeedBar->lineWidth(), 1);
    EXPECT_EQ(form->SpeedBar->frameWidth(), 1);

    TRichTextBox* box = form->RichTextBox;
    EXPECT_TRUE(box->toPlainText().isEmpty());
    EXPECT_FALSE(box->isReadOnly());
    EXPECT_TRUE(box->wordWrap());
    EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(box->font().pixelSize(), 11);
    // No status line for hints to go to.
    EXPECT_EQ(form->findChild<QStatusBar*>(), nullptr);
}

TEST_F(MainWindow, SpeedButtonsStandWhereDefinedWithTheirHints) {
    // Buttons are 25 wide but stand 24 apart, so neighbours share one pixel column: the first
    // covers 8 to 32 and the second starts at 32. Hidden buttons keep their places in the row too.
    const struct {
        const char* name;
        int left;
        const char* hint;
        bool shown;
    } rows[] = {
        {"SpeedButton1", 8, "New (clear text box)", true},
        {"SpeedButton2", 32, "Open File (import text from any file)", true},
        {"SpeedButton3", 56, "Save File (save text to a file)", true},
        {"SpeedButton4", 80, "Save As (save text to new file)", true},
        {"SpeedButton11", 104, "About - Information", true},
        {"SpeedButton12", 128, "Exit", true},
        {"SpeedButton5", 152, "Print", false},
        {"SpeedButton6", 176, "Print Setup", false},
        {"SpeedButton8", 200, "Cut", false},
        {"SpeedButton9", 224, "Copy", false},
        {"SpeedButton10", 248, "Paste", false},
    };
    // isVisible() is false for a child of a window that is not shown, so the shown column can be
    // checked only after this.
    showWindow();
    const auto buttons = form->SpeedBar->findChildren<TSpeedButton*>();
    // The count catches a button on the bar that has no row here.
    EXPECT_EQ(buttons.size(), std::size(rows));
    for (const auto& row : rows) {
        auto* button = form->SpeedBar->findChild<TSpeedButton*>(row.name);
        ASSERT_NE(button, nullptr) << row.name;
        EXPECT_EQ(button->geometry(), QRect(row.left, 4, 25, 25)) << row.name;
        EXPECT_EQ(button->hint(), row.hint) << row.name;
        EXPECT_EQ(button->isVisible(), row.shown) << row.name;
        EXPECT_TRUE(button->text().isEmpty()) << row.name;
        EXPECT_TRUE(button->toolTip().isEmpty()) << row.name;
        EXPECT_FALSE(button->icon().isNull()) << row.name;
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << row.name;
    }
}

TEST_F(MainWindow, OnlyTheTextBoxTakesTheFocus) {
    // Covers nested children as well, so a button or panel added later that accepts the focus
    // fails here.
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (widget != form->RichTextBox) {
            EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus) << widget->objectName().toStdString();
        }
    }
    showWindow();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->RichTextBox);
}

TEST_F(MainWindow, TextBoxKeepsCaretAndSelectionThroughAButtonClick) {
    showWindow();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->RichTextBox->setPlainText("one two");
    QTextCursor cursor = form->RichTextBox->textCursor();
    // Positions lie between characters: from 1 to 5 in "one two" selects "ne t", with the caret at
    // its end.
    cursor.setPosition(1);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    form->RichTextBox->setTextCursor(cursor);

    QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);  // Open, cancelled
    // One request proves that the click reached the Open command, without which the two checks
    // below would say nothing.
    ASSERT_EQ(scripted.files.requests.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), form->RichTextBox);
    EXPECT_EQ(form->RichTextBox->textCursor().selectedText(), "ne t");
}

// Alt with a letter is for menus: one that opens none types nothing. Alt
// with Ctrl is AltGr on some keyboards, and types its character.
TEST_F(MainWindow, AltWithALetterThatOpensNoMenuLeavesTheText) {
    showWindow();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->RichTextBox->setPlainText("kept");
    // setPlainText() leaves the caret at the start; the typed characters are expected at the end.
    form->RichTextBox->moveCursor(QTextCursor::End);
    // The rows build on each other in one box: the fourth adds "q", so the fifth expects "keptqs".
    // Their order matters.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    } rows[] = {
        {Qt::Key_O, Qt::AltModifier, "kept"},
        {Qt::Key_Z, Qt::AltModifier | Qt::ShiftModifier, "kept"},
        {Qt::Key_5, Qt::AltModifier, "kept"},
        {Qt::Key_Q, Qt::AltModifier | Qt::ControlModifier, "keptq"},
        {Qt::Key_S, Qt::NoModifier, "keptqs"},
    };
    for (const auto& row : rows) {
        QTest::keyClick(form->RichTextBox, row.key, row.modifiers);
        EXPECT_EQ(form->RichTextBox->toPlainText(), row.text) << row.key;
    }
    // Alt with the File menu's letter still opens it.
    QTest::keyClick(form->RichTextBox, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), form->FileMenu);
    // An open popup would keep grabbing the keyboard and mouse, so it is closed before the test
    // ends.
    if (QApplication::activePopupWidget())
        QApplication::activePopupWidget()->close();
    EXPECT_EQ(form->RichTextBox->toPlainText(), "keptqs");
}

}  // namespace
}  // namespace glimwick
