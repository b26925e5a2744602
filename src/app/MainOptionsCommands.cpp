// The Options menu.
#include <initializer_list>

#include "app/Main.h"
#include "platform/qt/Looks.h"

namespace glimwick {
namespace {

// Qt hands a widget's colour down to every child that has none of its own;
// the window's colour is meant for its own surface only, so the children that
// still borrow it keep the colour they have now.
void recolourSurfaceOnly(QWidget& window, const QColor& colour) {
    // Direct children are enough: deeper widgets inherit from them and so keep their look too.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && !child->palette().isBrushSet(QPalette::Active, QPalette::Window))
            setOwnColour(*child, QPalette::Window, child->palette().color(QPalette::Window));
    }
    // This must come last. Set earlier, the new colour would already have reached the borrowing
    // children, and the loop would fix that one in them.
    setOwnColour(window, QPalette::Window, colour);
}

}  // namespace

// Sets both marks outright, whatever the click did to them, so choosing the marked item again
// leaves it marked. importSet() reads MenuImp2 alone, so the two must stay opposite.
void TGlimwickForm1::MenuImp1Click(QObject*) {
    MenuImp1->setChecked(true);
    MenuImp2->setChecked(false);
}

void TGlimwickForm1::MenuImp2Click(QObject*) {
    MenuImp1->setChecked(false);
    MenuImp2->setChecked(true);
}

void TGlimwickForm1::MenuUnpackClick(QObject*) {
    // The handler flips the mark itself; importMode() reads it at the next import.
    MenuUnpack->setChecked(!MenuUnpack->isChecked());
}

void TGlimwickForm1::MenuExtraClick(QObject*) {
    const bool show = !MenuExtra->isChecked();
    MenuExtra->setChecked(show);
    for (QWidget* button : {SpeedButton5, SpeedButton6, SpeedButton8, SpeedButton9, SpeedButton10})
        button->setVisible(show);
}

void TGlimwickForm1::MenuWrapClick(QObject*) {
    const bool wrap = !MenuWrap->isChecked();
    MenuWrap->setChecked(wrap);
    RichTextBox->setWordWrap(wrap);
}

void TGlimwickForm1::MenuFontClick(QObject*) {
    // The dialog starts from the format in use, and cancelling leaves that format as it was.
    RichFontDialog.Font = RichTextBox->characterFormat();
    if (RichFontDialog.Execute(*dialogs_.fonts))
        RichTextBox->setCharacterFormat(RichFontDialog.Font);
    // Runs after a cancel too, so typing can go on at once.
    RichTextBox->setFocus();
}

void TGlimwickForm1::MenuColForeClick(QObject*) {
    if (ForeColourDialog.Execute(*dialogs_.colours))
        RichTextBox->setFillColour(ForeColourDialog.Colour);
}

void TGlimwickForm1::MenuColBackClick(QObject*) {
    if (!BackColourDialog.Execute(*dialogs_.colours))
        return;
    const QColor colour = BackColourDialog.Colour;
    recolourSurfaceOnly(*this, colour);
    // The panels have had colours of their own since the constructor, so the window's new one
    // doesn't reach them by itself. SpeedBar isn't listed and keeps its colour.
    for (QWidget* panel : std::initializer_list<QWidget*>{Panel1, Panel2, Panel3, Panel4})
        setOwnColour(*panel, QPalette::Window, colour);
}

void TGlimwickForm1::MenuColTextClick(QObject*) {
    if (!TextColourDialog.Execute(*dialogs_.colours))
        return;
    // Starting from the current format changes the colour alone and keeps the rest, such as the
    // font.
    CharacterFormat format = RichTextBox->characterFormat();
    format.colour = toRgb(TextColourDialog.Colour);
    RichTextBox->setCharacterFormat(format);
    setOwnColour(*Panel4, QPalette::WindowText, TextColourDialog.Colour);
}

}  // namespace glimwick
