// The Edit menu: the clipboard, through the text box whatever was clicked.
#include "app/Main.h"

namespace glimwick {

void TGlimwickForm1::EditCut(QObject*) {
    RichTextBox->cut();
}

void TGlimwickForm1::EditCopy(QObject*) {
    RichTextBox->copy();
}

void TGlimwickForm1::EditPaste(QObject*) {
    RichTextBox->paste();
}

}  // namespace glimwick
