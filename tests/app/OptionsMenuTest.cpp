// The Options menu, its dialogs answering from a script.
#include <QApplication>
#include <QMenuBar>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "support/FormatPrinter.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::WindowFixture;

// Everything the Options menu may change about the window's looks.
struct Looks {
    QString text;
    CharacterFormat format;
    QColor textColour;
    QColor fill;
    bool wrap;
    QColor window;
    std::vector<QColor> panels;  // Panel1 to Panel4
    QColor speedBar;
    QColor bannerText;
    QColor menuBar;
    QColor boxSurround;
    // Equality covers every member, so a test can take a snapshot, overwrite only the members it
    // expects to change and compare the rest in one go. A member added here joins all those
    // comparisons at once.
    friend bool operator==(const Looks&, const Looks&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Looks.
// The text is given as a length only, since one test fills the box with more than 3000 characters.
void PrintTo(const Looks& l, std::ostream* out) {
    *out << "{text " << l.text.size() << " chars, ";
    PrintTo(l.format, out);
    *out << ", text " << l.textColour.name().toStdString() << ", fill "
         << l.fill.name().toStdString() << (l.wrap ? ", wrap" : ", no wrap") << ", window "
         << l.window.name().toStdString() << ", panels";
    for (const QColor& panel : l.panels)
        *out << " " << panel.name().toStdString();
    *out << ", speed bar " << l.speedBar.name().toStdString() << ", banner text "
         << l.bannerText.name().toStdString() << ", menu bar " << l.menuBar.name().toStdString()
         << ", around the box " << l.boxSurround.name().toStdString() << "}";
}

// Takes a snapshot by value, so a Looks taken before a command is not altered by what the command
// then does to the form.
Looks looksOf(const TGlimwickForm1& form) {
    std::vector<QColor> panels;
    // The order of this list is the order of the vector, and two vectors are equal only if the
    // same panel sits at the same index.
    for (const QWidget* panel :
         std::initializer_list<const QWidget*>{form.Panel1, form.Panel2, form.Panel3, form.Panel4})
        panels.push_back(panel->palette().color(QPalette::Window));
    const TRichTextBox& box = *form.RichTextBox;
    // The values fill Looks by position and must follow its declaration order. Several neighbours
    // are all QColor, so two swapped lines would still compile and would mislabel the colours in
    // failure messages.
    return {box.toPlainText(),
            box.characterFormat(),
            box.textColour(),
            box.fillColour(),
            box.wordWrap(),
            form.palette().color(QPalette::Window),
            panels,
            form.SpeedBar->palette().color(QPalette::Window),
            form.Panel4->palette().color(QPalette::WindowText),
            form.menuBar()->palette().color(QPalette::Window),
            box.palette().color(QPalette::Window)};
}

// Gives the empty set of custom colours with one slot filled. The slot counts from 0 and is not
// range-checked here; the tests use 0, 1, 3 and 15.
ColourSlots customWith(int slot, const QColor& colour) {
    ColourSlots colours = noCustomColours();
    colours[std::size_t(slot)] = colour;
    return colours;
}

// GoogleTest builds a new fixture object for each test, so the form, the scripted dialogs and the
// directory inherited from WindowFixture are not shared between tests.
class OptionsMenu : public WindowFixture {
protected:
    // The five buttons that MenuExtra shows and hides; SpeedButton7 is not one of them. The order
    // is fixed, so index i means the same button in every call, which the geometry check relies
    // on.
    std::vector<QToolButton*> extraButtons() const {
        return {form->SpeedButton5, form->SpeedButton6, form->SpeedButton8, form->SpeedButton9,
                form->SpeedButton10};
    }
    // Adds the two check states as 0 or 1: a sum of 0 means neither is checked and 2 means both,
    // so only 1 satisfies the rule that the items exclude one another.
    int checkedImportItems() const {
        return int(form->MenuImp1->isChecked()) + int(form->MenuImp2->isChecked());
    }
    // The window on screen and active, the text box holding the focus.
    void showWithFocusInBox() {
        // A widget gets the keyboard focus only in an active window, so the form is shown and
        // activated before the box asks for the focus. The event round then lets the changes take
        // effect.
        form->show();
        QApplication::setActiveWindow(form.get());
        form->RichTextBox->setFocus();
        QApplication::processEvents();
        // An ASSERT in a helper returns from the helper only; the test that called it is marked as
        // failed but carries on.
        ASSERT_TRUE(form->RichTextBox->hasFocus());
    }
};

TEST_F(OptionsMenu, ExactlyOneImportItemIsCheckedAfterAnyClicks) {
    const struct {
        std::vector<const char*> clicks;
        ImportSet expected;
    } rows[] = {
        {{}, ImportSet::PrintableSet},
        {{"MenuImp1"}, ImportSet::PrintableSet},
        {{"MenuImp2"}, ImportSet::LetterSet},
        {{"MenuImp2", "MenuImp2"}, ImportSet::LetterSet},
        {{"MenuImp2", "MenuImp1"}, ImportSet::PrintableSet},
        {{"MenuImp1", "MenuImp2", "MenuImp1", "MenuImp1", "MenuImp2"}, ImportSet::LetterSet},
    };
    for (const auto& row : rows) {
        // The rows share one form, so each starts from the printable set. Without this click the
        // row after {"MenuImp2"} would begin with the letter set still chosen. It also means that
        // the empty row checks the state after this one click.
        click("MenuImp1");
        std::string trail;
        for (const char* item : row.clicks) {
            click(item);
            trail += std::string(item) + " ";
            // Counted after each click and not just at the end, so that a second click on an
            // already checked item is seen to leave it checked.
            EXPECT_EQ(checkedImportItems(), 1) << trail;
        }
        EXPECT_EQ(form->importSet(), row.expected) << trail;
        EXPECT_EQ(form->MenuImp2->isChecked(), row.expected == ImportSet::LetterSet) << trail;
    }
}

// Unpack Documents is a check mark of its own: it starts off, each click
// turns it over, and it and the set items never change one another.
TEST_F(OptionsMenu, UnpackDocumentsTogglesApartFromTheSetItems) {
    // Read on the fixture's own window before any click, this fixes the starting mode.
    EXPECT_EQ(form->importMode(), ImportMode::SalvageBytes);
    const struct {
        std::vector<const char*> clicks;
        ImportMode mode;
        ImportSet set;
    } rows[] = {
        {{"MenuUnpack"}, ImportMode::UnpackDocuments, ImportSet::PrintableSet},
        {{"MenuUnpack", "MenuUnpack"}, ImportMode::SalvageBytes, ImportSet::PrintableSet},
        {{"MenuImp2", "MenuUnpack"}, ImportMode::UnpackDocuments, ImportSet::LetterSet},
        {{"MenuUnpack", "MenuImp2", "MenuImp1"},
         ImportMode::UnpackDocuments,
         ImportSet::PrintableSet},
        {{"MenuUnpack", "MenuImp2", "MenuUnpack"}, ImportMode::SalvageBytes, ImportSet::LetterSet},
    };
    for (const auto& row : rows) {
        // A toggle depends on what came before, so each row gets its own window. In {"MenuUnpack",
        // "MenuImp2", "MenuUnpack"} the two toggles cancel out to SalvageBytes, while the letter
        // set chosen between them stays.
        TGlimwickForm1 window(scripted.dialogs());
        std::string trail;
        for (const char* item : row.clicks) {
            // The item is looked up by object name in the local window, since the fixture's click
            // works on its own form.
            window.findChild<QAction*>(item)->trigger();
            trail += std::string(item) + " ";
        }
        EXPECT_EQ(window.importMode(), row.mode) << trail;
        EXPECT_EQ(window.MenuUnpack->isChecked(), row.mode == ImportMode::UnpackDocuments) << trail;
        EXPECT_EQ(window.importSet(), row.set) << trail;
        EXPECT_EQ(window.MenuImp1->isChecked(), row.set == ImportSet::PrintableSet) << trail;
        EXPECT_EQ(window.MenuImp2->isChecked(), row.set == ImportSet::LetterSet) << trail;
    }
}

TEST_F(OptionsMenu, ImportItemLeavesTheBoxAndRulesTheNextOpen) {
    // The letter set drops digits and exclamation marks, so "42!" would vanish if choosing the set
    // also filtered the text already in the box.
    form->RichTextBox->setPlainText("Kept 42!");
    click("MenuImp2");
    EXPECT_EQ(boxText(), "Kept 42!");

    // The file name must be scripted before the open command asks for it. Of "Hello, World 123!\r"
    // the letter set keeps the letters, the comma and both spaces, drops "123!" and turns the
    // carriage return into a line break, which gives "Hello, World \n".
    scripted.files.choose(QString::fromStdString(dir.write("a.bin", "Hello, World 123!\r")));
    click("FileOpenItem");
    EXPECT_EQ(boxText(), "Hello, World \n");
}

TEST_F(OptionsMenu, ExtraButtonsShowAndHideTheFiveTogether) {
    // The places are recorded before the first click, while the five are still hidden, so showing
    // them must not move them.
    std::vector<QRect> places;
    for (QToolButton* button : extraButtons())
        places.push_back(button->geometry());
    const auto extras = extraButtons();
    std::vector<QToolButton*> others;
    for (QToolButton* button : form->SpeedBar->findChildren<QToolButton*>()) {
        // Whatever the speed bar holds beyond the five goes here; these buttons must stay unhidden
        // throughout.
        if (std::find(extras.begin(), extras.end(), button) == extras.end())
            others.push_back(button);
    }
    // Guards the last loop below, which would pass without checking anything if the search had
    // found no other buttons.
    ASSERT_EQ(others.size(), 6u);

    // The first click is expected to show the buttons, so they start hidden; two full rounds show
    // that the item keeps toggling.
    for (const bool shown : {true, false, true, false}) {
        click("MenuExtra");
        EXPECT_EQ(form->MenuExtra->isChecked(), shown);
        for (std::size_t i = 0; i < extraButtons().size(); ++i) {
            // isHidden tells whether the button itself is hidden, even when its window is not on
            // screen. There isVisible would be false for every button.
            EXPECT_EQ(extraButtons()[i]->isHidden(), !shown) << i;
            EXPECT_EQ(extraButtons()[i]->geometry(), places[i]) << i;
        }
        for (QToolButton* button : others)
            EXPECT_FALSE(button->isHidden()) << button->objectName().toStdString();
    }
}

TEST_F(OptionsMenu, WordWrapOffAndOnKeepsTextLooksAndFocus) {
    showWithFocusInBox();
    // An unbroken line of 3000 characters followed by a second line gives the wrap setting
    // something to act on.
    form->RichTextBox->setPlainText(QString(3000, 'w') + "\nsecond line\n");
    scripted.fonts.choose({FontChoice::Face{"DejaVu Serif", AnsiCharset}, 14, true, false, true,
                           false, Rgb{0, 0, 128}});
    // Font and fill are moved away from their starting values before the snapshot, so a box that
    // fell back to its defaults when the wrapping changes would be noticed.
    click("MenuFont");
    scripted.colours.choose(Qt::yellow);
    click("MenuColFore");
    const Looks before = looksOf(*form);

    // Wrapping starts on, so the first click turns it off.
    for (const bool wrap : {false, true}) {
        click("MenuWrap");
        EXPECT_EQ(form->MenuWrap->isChecked(), wrap);
        EXPECT_EQ(form->RichTextBox->wordWrap(), wrap);
        EXPECT_TRUE(form->RichTextBox->hasFocus());
        Looks after = looksOf(*form);
        // The wrap state has been checked above and is meant to differ, so it is evened out here;
        // all the other looks must match exactly.
        after.wrap = before.wrap;
        EXPECT_EQ(after, before);
    }
}

TEST_F(OptionsMenu, FontDialogIsFilledFromTheBox) {
    CharacterFormat format;
    format.face = "Nimbus Roman";
    format.pointSize = 11;
    format.italic = true;
    format.charset = 0;
    format.colour = Rgb{1, 2, 3};
    // The format is set straight on the box and not through a dialog, so the font dialog can only
    // have these values by reading them from the box.
    form->RichTextBox->setCharacterFormat(format);
    click("MenuFont");
    // Stops the test here if no dialog was recorded, since the next line reads element 0.
    ASSERT_EQ(scripted.fonts.shown.size(), 1u);
    EXPECT_EQ(scripted.fonts.shown[0], format);
}

// An empty optional in a choice means that nothing was picked, and the box then keeps its own
// value. The first row chooses only size 12 and the styles, so the start face, its charset and the
// automatic colour must come through unchanged.
TEST_F(OptionsMenu, FontOkAppliesWhatWasChosen) {
    CharacterFormat start;  // MS Sans Serif 8, default charset, automatic colour
    const struct {
        const char* name;
        FontChoice choice;
        CharacterFormat expected;
    } rows[] = {
        {"size and style only: face, charset and automatic colour stay",
         {std::nullopt, 12, true, true, true, true, std::nullopt},
         {start.face, 12, true, true, true, true, start.charset, std::nullopt}},
        {"another face and a picked colour",
         {FontChoice::Face{"DejaVu Serif", AnsiCharset}, 9, false, false, false, false,
          Rgb{255, 0, 0}},
         {"DejaVu Serif", 9, false, false, false, false, AnsiCharset, Rgb{255, 0, 0}}},
        {"another script of the same face",
         {FontChoice::Face{start.face, 204}, 8, false, false, false, false, std::nullopt},
         {start.face, 8, false, false, false, false, 204, std::nullopt}},
    };
    for (const auto& row : rows) {
        // Each row starts from the same format. Otherwise the face and colour left by the second
        // row would still be there in the third, which expects no colour.
        form->RichTextBox->setCharacterFormat(start);
        const Looks before = looksOf(*form);
        scripted.fonts.choose(row.choice);
        click("MenuFont");
        EXPECT_EQ(form->RichTextBox->characterFormat(), row.expected) << row.name;
        // The banner keeps its own font and colour.
        EXPECT_EQ(form->Panel4->palette().color(QPalette::WindowText), before.bannerText)
            << row.name;
    }
}

TEST_F(OptionsMenu, FontWithAPickedColourRecoloursTheBoxOnly) {
    const Looks before = looksOf(*form);
    const QFont bannerFont = form->Panel4->font();
    scripted.fonts.choose({std::nullopt, 8, false, false, false, false, Rgb{0, 128, 0}});
    click("MenuFont");
    EXPECT_EQ(form->RichTextBox->textColour(), QColor(0, 128, 0));
    // Checks the palette as well as the box's own report, since the palette is what the widget
    // paints with.
    EXPECT_EQ(form->RichTextBox->palette().color(QPalette::Text), QColor(0, 128, 0));
    Looks after = looksOf(*form);
    // A picked colour shows up in two members, the format and the effective text colour. Both are
    // put back, so the comparison proves that fill, banner, panels and the rest did not move.
    after.format = before.format;
    after.textColour = before.textColour;
    EXPECT_EQ(after, before);
    EXPECT_EQ(form->Panel4->font(), bannerFont);
}

TEST_F(OptionsMenu, FontGivesTheBoxTheFocusAfterOkAndCancel) {
    showWithFocusInBox();
    for (const bool ok : {false, true}) {
        // The focus is taken away first, so finding it in the box afterwards can only be the work
        // of the command.
        form->RichTextBox->clearFocus();
        ASSERT_FALSE(form->RichTextBox->hasFocus());
        if (ok)
            scripted.fonts.choose({std::nullopt, 20, false, false, false, false, std::nullopt});
        else
            scripted.fonts.cancel();
        // Read before the command runs, because after a cancel the size must still be this one,
        // while OK must give 20.
        const CharacterFormat before = form->RichTextBox->characterFormat();
        click("MenuFont");
        EXPECT_TRUE(form->RichTextBox->hasFocus()) << ok;
        EXPECT_EQ(form->RichTextBox->characterFormat().pointSize, ok ? 20 : before.pointSize);
    }
}

// One row per colour command: its item, its dialog, and another way the same
// thing gets changed meanwhile.
struct ColourCommand {
    const char* item;
    // A pointer to member and not to an object, so one table entry can name the same dialog in any
    // window, as in form.*command.dialog.
    ColourDialog TGlimwickForm1::*dialog;
    // Applies the colour (10, 20, 30) by a route other than the command's own dialog. A dialog
    // that preselected the current look instead of its own last OK would then show that colour and
    // fail the test.
    std::function<void(TGlimwickForm1&, testing::ScriptedDialogs&)> changeOtherwise;
};

// MenuColFore is paired with a change of the box's fill, because the fill is what that command
// recolours, and MenuColText with the letters' colour.
const ColourCommand ColourCommands[] = {
    {"MenuColFore", &TGlimwickForm1::ForeColourDialog,
     [](TGlimwickForm1& form, testing::ScriptedDialogs&) {
         form.RichTextBox->setFillColour(QColor(10, 20, 30));
     }},
    {"MenuColBack", &TGlimwickForm1::BackColourDialog,
     [](TGlimwickForm1& form, testing::ScriptedDialogs&) {
         // palette() gives a constant reference, so a copy is changed and set back on the panel.
         QPalette p = form.Panel1->palette();
         p.setColor(QPalette::Window, QColor(10, 20, 30));
         form.Panel1->setPalette(p);
     }},
    // A colour picked in the font dialog never reaches the Text dialog.
    {"MenuColText", &TGlimwickForm1::TextColourDialog,
     [](TGlimwickForm1& form, testing::ScriptedDialogs& scripted) {
         // Goes through the font dialog, not a colour dialog, so it adds nothing to the list of
         // colour dialogs shown.
         scripted.fonts.choose({std::nullopt, 8, false, false, false, false, Rgb{10, 20, 30}});
         form.MenuFont->trigger();
     }},
};

TEST_F(OptionsMenu, ColourDialogsPreselectBlackThenTheirOwnLastOk) {
    for (const ColourCommand& command : ColourCommands) {
        // The list of shown dialogs grows across all commands, so the index at which this
        // command's first dialog will land is noted beforehand.
        const auto first = scripted.colours.shown.size();
        command.changeOtherwise(*form, scripted);
        scripted.colours.choose(QColor(200, 100, 50), customWith(3, Qt::green));
        click(command.item);
        ASSERT_EQ(scripted.colours.shown.size(), first + 1) << command.item;
        // The colour was already changed another way, yet the dialog opens on black because it has
        // had no OK so far.
        EXPECT_EQ(scripted.colours.shown[first].colour, QColor(Qt::black)) << command.item;
        EXPECT_EQ(scripted.colours.shown[first].customColours, noCustomColours()) << command.item;

        // The colour is changed once more between the OK and the reopening, so that the look on
        // screen and the dialog's memory differ when the dialog opens.
        command.changeOtherwise(*form, scripted);
        scripted.colours.cancel();
        click(command.item);
        EXPECT_EQ(scripted.colours.shown.back().colour, QColor(200, 100, 50)) << command.item;
        EXPECT_EQ(scripted.colours.shown.back().customColours, customWith(3, Qt::green))
            << command.item;
        // The reopened dialog was cancelled, and its stored colour must still be that of the last
        // OK.
        EXPECT_EQ((*form.*command.dialog).Colour, QColor(200, 100, 50)) << command.item;
    }
}

TEST_F(OptionsMenu, ColourDialogsAreIndependent) {
    // Only the first dialog gets an OK. The other two must still open on black with empty slots,
    // which would fail if the dialogs shared a colour or a set of custom colours.
    scripted.colours.choose(Qt::red, customWith(0, Qt::red));
    click("MenuColFore");
    for (const char* other : {"MenuColBack", "MenuColText"}) {
        scripted.colours.cancel();
        click(other);
        EXPECT_EQ(scripted.colours.shown.back().colour, QColor(Qt::black)) << other;
        EXPECT_EQ(scripted.colours.shown.back().customColours, noCustomColours()) << other;
    }
}

TEST_F(OptionsMenu, CancelledColourDialogChangesNothing) {
    form->RichTextBox->setPlainText("text");
    for (const ColourCommand& command : ColourCommands) {
        // An OK comes first, so that each command has both a changed look and a remembered colour
        // that a cancel could wrongly undo.
        scripted.colours.choose(QColor(1, 2, 3), customWith(15, Qt::blue));
        click(command.item);
        const Looks before = looksOf(*form);
        scripted.colours.cancel();
        click(command.item);
        EXPECT_EQ(looksOf(*form), before) << command.item;
        // The second cancelled dialog is there to be looked at: what it opens with shows that the
        // first cancel left the remembered colour and slots alone.
        scripted.colours.cancel();
        click(command.item);
        EXPECT_EQ(scripted.colours.shown.back().colour, QColor(1, 2, 3)) << command.item;
        EXPECT_EQ(scripted.colours.shown.back().customColours, customWith(15, Qt::blue))
            << command.item;
    }
}

TEST_F(OptionsMenu, EachColourCommandRecoloursItsOwnParts) {
    const QColor colour(12, 34, 56);
    const struct {
        const char* item;
        std::function<void(Looks&)> expectedChange;
    } rows[] = {
        {"MenuColFore", [&](Looks& l) { l.fill = colour; }},
        {"MenuColBack",
         [&](Looks& l) {
             // The form and the four panels change together; speed bar, menu bar and the area
             // around the box are left out and so must keep their colours.
             l.window = colour;
             l.panels.assign(4, colour);
         }},
        {"MenuColText",
         [&](Looks& l) {
             // The format's own colour goes from automatic to a fixed one, which is why it changes
             // along with the effective text colour. The banner text follows this command,
             // although it does not follow the font dialog.
             l.format.colour = Rgb{12, 34, 56};
             l.textColour = colour;
             l.bannerText = colour;
         }},
    };
    for (const auto& row : rows) {
        // A window per row keeps the colours of one command out of the next row's snapshot.
        TGlimwickForm1 window(scripted.dialogs());
        window.RichTextBox->setPlainText("some text");
        Looks expected = looksOf(window);
        // The expectation is the real look before the command with only the named members altered,
        // so recolouring any other captured part fails the comparison.
        row.expectedChange(expected);
        scripted.colours.choose(colour);
        window.findChild<QAction*>(row.item)->trigger();
        EXPECT_EQ(looksOf(window), expected) << row.item;
    }
}

TEST_F(OptionsMenu, NothingCarriesOverToTheNextWindow) {
    const Looks start = looksOf(*form);
    click("MenuImp2");
    click("MenuExtra");
    click("MenuWrap");
    scripted.fonts.choose(
        {FontChoice::Face{"DejaVu Serif", AnsiCharset}, 20, true, true, true, true, Rgb{1, 1, 1}});
    click("MenuFont");
    for (const ColourCommand& command : ColourCommands) {
        scripted.colours.choose(Qt::cyan, customWith(1, Qt::cyan));
        click(command.item);
    }
    // Without this the test would prove little: if the commands had changed nothing, the second
    // window would match the start anyway.
    ASSERT_NE(looksOf(*form), start);

    // Built while the first window still exists with all its changes, so state shared between
    // windows would show up here.
    TGlimwickForm1 second(scripted.dialogs());
    EXPECT_EQ(looksOf(second), start);
    EXPECT_TRUE(second.MenuImp1->isChecked());
    EXPECT_FALSE(second.MenuImp2->isChecked());
    EXPECT_FALSE(second.MenuExtra->isChecked());
    EXPECT_TRUE(second.SpeedButton5->isHidden());
    EXPECT_TRUE(second.MenuWrap->isChecked());
    for (const ColourCommand& command : ColourCommands) {
        // The dialogs are opened only to see what they preselect; cancelling keeps them from
        // recolouring the second window.
        scripted.colours.cancel();
        second.findChild<QAction*>(command.item)->trigger();
        EXPECT_EQ(scripted.colours.shown.back().colour, QColor(Qt::black)) << command.item;
        EXPECT_EQ(scripted.colours.shown.back().customColours, noCustomColours()) << command.item;
    }
}

}  // namespace
}  // namespace glimwick

namespace glimwick {
namespace {

// The system's colours while a test runs; the old ones come back after it.
class SystemPalette {
public:
    // Starts from the current palette and replaces three roles in all colour groups, leaving the
    // others as they are. The window colour goes into Base, the background of text fields, and not
    // into the role named Window.
    SystemPalette(const QColor& text, const QColor& window, const QColor& buttonFace)
        : old_(QApplication::palette()) {
        QPalette p = old_;
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Base, window);
        p.setColor(QPalette::Button, buttonFace);
        QApplication::setPalette(p);
    }
    // Restoring in the destructor puts the palette back even when a failed assertion leaves the
    // test early, so later tests do not inherit these colours.
    ~SystemPalette() { QApplication::setPalette(old_); }

private:
    // Saved in the initialiser list, before the constructor body replaces the application's
    // palette.
    QPalette old_;
};

// What the box draws in, as the palette it paints with says.
struct Drawn {
    // The selection colours are those of the inactive colour group, used while the window is not
    // the active one.
    QColor text, fill, unfocusedSelection, unfocusedSelectedText;
    friend bool operator==(const Drawn&, const Drawn&) = default;
};

void PrintTo(const Drawn& d, std::ostream* out) {
    *out << d.text.name().toStdString() << " on " << d.fill.name().toStdString() << ", selection "
         << d.unfocusedSelectedText.name().toStdString() << " on "
         << d.unfocusedSelection.name().toStdString();
}

// Fill order matters here too: the selection's background comes before its text, the reverse of
// how PrintTo writes them.
Drawn drawn(const TRichTextBox& box) {
    const QPalette& p = box.palette();
    return {p.color(QPalette::Active, QPalette::Text), p.color(QPalette::Active, QPalette::Base),
            p.color(QPalette::Inactive, QPalette::Highlight),
            p.color(QPalette::Inactive, QPalette::HighlightedText)};
}

TEST_F(OptionsMenu, AutomaticColoursFollowTheSystemWhileFixedOnesStay) {
    // Three different colours, so that one taken from the wrong role cannot match by chance.
    const QColor text(10, 20, 30), window(250, 240, 230), buttonFace(200, 210, 220);
    {
        SystemPalette changed(text, window, buttonFace);
        // Lets the palette change events reach the widgets before their colours are read.
        QApplication::processEvents();
        EXPECT_EQ(form->RichTextBox->textColour(), text);
        EXPECT_EQ(form->RichTextBox->fillColour(), window);
        // The unfocused selection is expected in the same two colours as plain text, so its
        // background is the fill and its letters are the text colour.
        EXPECT_EQ(drawn(*form->RichTextBox), (Drawn{text, window, window, text}));
        const Looks looks = looksOf(*form);
        EXPECT_EQ(looks.window, buttonFace);
        EXPECT_EQ(looks.panels, std::vector<QColor>(4, buttonFace));
        EXPECT_EQ(looks.speedBar, buttonFace);
    }
    QApplication::processEvents();
    // Read only after the inner block has ended and its destructor has put the old palette back,
    // so this is the starting button face again.
    const QColor startFace = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(form->RichTextBox->textColour(), QApplication::palette().color(QPalette::Text));
    EXPECT_EQ(looksOf(*form).panels, std::vector<QColor>(4, startFace));

    // Colours the user picked are fixed; the speed bar stays the button face.
    scripted.colours.choose(Qt::red);
    click("MenuColFore");
    scripted.colours.choose(Qt::green);
    click("MenuColBack");
    scripted.colours.choose(Qt::blue);
    click("MenuColText");
    // Changes the system a second time, now after the picks, and stays in force until the test
    // ends.
    SystemPalette changed(text, window, buttonFace);
    QApplication::processEvents();
    // Text and fill keep the picked blue and red, and the unfocused selection is made from the
    // picked colours as well, not from the system's.
    EXPECT_EQ(drawn(*form->RichTextBox),
              (Drawn{QColor(Qt::blue), QColor(Qt::red), QColor(Qt::red), QColor(Qt::blue)}));
    const Looks looks = looksOf(*form);
    EXPECT_EQ(looks.window, QColor(Qt::green));
    EXPECT_EQ(looks.panels, std::vector<QColor>(4, QColor(Qt::green)));
    EXPECT_EQ(looks.speedBar, buttonFace);
    EXPECT_EQ(looks.bannerText, QColor(Qt::blue));
}

}  // namespace
}  // namespace glimwick
