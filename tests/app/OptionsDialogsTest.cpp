// The Font and Colour commands with the real dialogs, answered from a timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <functional>

#include "app/Main.h"
#include "support/FormatPrinter.h"
#include "support/Modal.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TestScreen.h"

namespace glimwick {
namespace {

using testing::whenModalShows;

// Clicking the button ends the dialog, so this has to be the last thing a scripted user does.
void press(QWidget& dialog, QDialogButtonBox::StandardButton which) {
    // Our font dialog holds Qt's, whose own button box is hidden.
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
    // A failed ASSERT returns from this helper alone; the dialog then stays open.
    ASSERT_NE(buttons, nullptr);
    buttons->button(which)->click();
}

void select(QListView& list, const QString& text) {
    // Searches from the first row for one exact match, so "Bold" does not pick "Bold Oblique".
    const auto found =
        list.model()->match(list.model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    // Setting the current index makes the font dialog refresh its other lists, as a user's choice
    // would.
    list.setCurrentIndex(found[0]);
}

// Mixes the two kinds of dialogs: fonts and colours are Qt's real ones, the rest stay scripted, so
// no other command can block a test.
class RealDialogs : public ::testing::Test {
protected:
    RealDialogs() : form(realFontAndColourDialogs()) {}

    Dialogs realFontAndColourDialogs() {
        Dialogs d = scripted.dialogs();
        d.fonts = qtDialogs().fonts;
        d.colours = qtDialogs().colours;
        return d;
    }

    // Declared before form, because members are built in this order: the form's constructor
    // argument calls scripted.dialogs(). It is also destroyed after the form.
    testing::ScriptedDialogs scripted;
    TGlimwickForm1 form;
};

TEST_F(RealDialogs, FontDialog) {
    // The room around the dialog is measured on this screen area.
    ASSERT_EQ(testing::testScreenArea(), testing::TestScreen);
    CharacterFormat styled;
    styled.face = "DejaVu Sans";
    styled.pointSize = 11;
    styled.bold = true;
    styled.charset = 204;
    styled.colour = Rgb{1, 2, 3};
    CharacterFormat plain;
    plain.face = "DejaVu Sans";
    plain.charset = AnsiCharset;
    CharacterFormat chosen;
    chosen.face = "DejaVu Serif";
    chosen.pointSize = 13;
    chosen.bold = true;
    chosen.underline = true;
    chosen.charset = AnsiCharset;
    chosen.colour = Rgb{0, 128, 128};

    // Each row gives the box a starting format, lets user act on the open dialog and names the
    // format the box must have afterwards. The untouched rows show that OK does not replace what
    // the dialog cannot display by what it displays instead.
    const struct {
        const char* name;
        CharacterFormat start;
        std::function<void(QWidget&)> user;
        CharacterFormat expected;
    } rows[] = {
        // This machine has no MS Sans Serif; the dialog shows a stand-in.
        {"OK untouched, a face this machine lacks", CharacterFormat{},
         [](QWidget& d) { press(d, QDialogButtonBox::Ok); }, CharacterFormat{}},
        {"OK untouched, a style, a script and a colour outside the list", styled,
         [](QWidget& d) { press(d, QDialogButtonBox::Ok); }, styled},
        // fontconfig calls the regular style "Book", not "Normal".
        {"OK untouched, a regular face", plain, [](QWidget& d) { press(d, QDialogButtonBox::Ok); },
         plain},
        {"another face, size, underline and a colour", CharacterFormat{},
         [](QWidget& d) {
             auto* fonts = d.findChild<QFontDialog*>();
             // The lists: faces, styles, sizes.
             const auto lists = fonts->findChildren<QListView*>();
             // The lists are told apart by their index alone, so a different number of them would
             // make the choices below meaningless.
             ASSERT_EQ(lists.size(), 3);
             // A style picked for one face carries over to the next.
             select(*lists[0], "DejaVu Sans");
             select(*lists[1], "Bold");
             select(*lists[0], "DejaVu Serif");
             for (auto* edit : fonts->findChildren<QLineEdit*>()) {
                 // Of the line edits in the dialog, the size box is recognised by its validator.
                 if (edit->validator())  // the size box
                     edit->setText("13");
             }
             for (auto* box : fonts->findChildren<QCheckBox*>()) {
                 if (box->text().contains("Underline"))
                     box->click();
             }
             auto* colours = d.findChild<QComboBox*>("colourList");
             const int teal = colours->findText("Teal");
             colours->setCurrentIndex(teal);
             // setCurrentIndex() does not emit activated(), which Qt reserves for a user's choice,
             // so the test sends it itself.
             emit colours->activated(teal);
             press(d, QDialogButtonBox::Ok);
         },
         chosen},
        {"OK with the size box emptied", styled,
         [](QWidget& d) {
             // With no size to read, OK must keep the 11 points the box started with.
             for (auto* edit : d.findChild<QFontDialog*>()->findChildren<QLineEdit*>()) {
                 if (edit->validator())
                     edit->clear();
             }
             press(d, QDialogButtonBox::Ok);
         },
         styled},
        {"Cancel after changes", styled,
         [](QWidget& d) {
             // A colour is really chosen first, so that Cancel has something to discard.
             auto* colours = d.findChild<QComboBox*>("colourList");
             colours->setCurrentIndex(1);
             emit colours->activated(1);
             press(d, QDialogButtonBox::Cancel);
         },
         styled},
    };
    for (const auto& row : rows) {
        form.RichTextBox->setCharacterFormat(row.start);
        testing::Room room{};
        // Armed before the trigger below, which does not return until the dialog is closed.
        whenModalShows([&](QWidget& dialog) {
            // Measured before the user acts, because press() closes the dialog.
            room = testing::roomAround(dialog);
            row.user(dialog);
        });
        form.MenuFont->trigger();
        EXPECT_EQ(form.RichTextBox->characterFormat(), row.expected) << row.name;
        // Centred across, a third of the free height above it.
        EXPECT_NEAR(room.left, room.right, 1) << row.name;
        // With 300 pixels free, 100 go above and 200 below. A pixel lost to rounding above counts
        // double here, hence the tolerance of 2.
        EXPECT_NEAR(room.below, 2 * room.above, 2) << row.name;
    }
}

TEST_F(RealDialogs, ColourDialogsLendTheirOwnCustomColours) {
    struct Seen {
        QColor colour;
        QColor custom0;
    };
    // What the dialog showed at opening, then what the user does.
    auto answer = [](Seen& seen, QColor pick, QColor custom0, bool ok) {
        // The dialog appears after this lambda has returned, so the choices are captured by value.
        // What was seen goes out through a reference, so each Seen must outlive its dialog.
        whenModalShows([&seen, pick, custom0, ok](QWidget& dialog) {
            auto& colours = static_cast<QColorDialog&>(dialog);
            // Qt keeps one set of custom colours for the whole application. Reading it at opening
            // shows whether the command has put in the set of its own dialog.
            seen = {colours.currentColor(), QColorDialog::customColor(0)};
            colours.setCurrentColor(pick);
            QColorDialog::setCustomColor(0, custom0);  // as "Add to Custom Colors" does
            press(dialog, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
    };
    // Kept for comparison: the panel must still have its colour after Cancel, and the fill must
    // not have been red from the start.
    const QColor startFill = form.RichTextBox->fillColour();
    const QColor startPanel = form.Panel1->palette().color(QPalette::Window);

    Seen fore;
    answer(fore, Qt::red, Qt::green, true);
    form.MenuColFore->trigger();
    EXPECT_EQ(fore.colour, QColor(Qt::black));
    EXPECT_EQ(fore.custom0, QColor(Qt::white));
    EXPECT_EQ(form.RichTextBox->fillColour(), QColor(Qt::red));
    EXPECT_EQ(form.ForeColourDialog.CustomColours[0], QColor(Qt::green));

    Seen back;
    // Cancelled, but the blue has by then been written into Qt's shared set, which the third
    // opening must not show.
    answer(back, Qt::yellow, Qt::blue, false);
    form.MenuColBack->trigger();
    EXPECT_EQ(back.colour, QColor(Qt::black));
    // White, not the green just stored for the other dialog: the two sets do not mix.
    EXPECT_EQ(back.custom0, QColor(Qt::white));
    EXPECT_EQ(form.Panel1->palette().color(QPalette::Window), startPanel);
    // Cancel also discards a custom colour added while the dialog was open.
    EXPECT_EQ(form.BackColourDialog.CustomColours, noCustomColours());

    Seen foreAgain;
    answer(foreAgain, Qt::yellow, Qt::blue, false);
    form.MenuColFore->trigger();
    EXPECT_EQ(foreAgain.colour, QColor(Qt::red));
    // Green comes back from the dialog's own set, although Qt's shared one last received blue.
    EXPECT_EQ(foreAgain.custom0, QColor(Qt::green));
    EXPECT_EQ(form.RichTextBox->fillColour(), QColor(Qt::red));
    EXPECT_EQ(form.ForeColourDialog.Colour, QColor(Qt::red));
    EXPECT_EQ(form.ForeColourDialog.CustomColours[0], QColor(Qt::green));
    // Without this the checks for red above would also pass if the command did nothing.
    EXPECT_NE(startFill, QColor(Qt::red));
}

}  // namespace
}  // namespace glimwick
