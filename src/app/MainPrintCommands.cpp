// Print and Print Setup.
#include "app/CurrentFile.h"
#include "app/Main.h"
#include "platform/qt/DocumentPrinter.h"

namespace glimwick {

void TGlimwickForm1::FilePrint(QObject*) {
    if (!PrintDialog.Execute(*dialogs_.printing, Printer))
        return;
    // When the dialog returns false nothing is printed; otherwise what goes to the printer is the
    // result of printableCopy, not the text box itself.
    printDocument(Printer, printableCopy(*RichTextBox), CurrentFile);
}

void TGlimwickForm1::FilePrintSetup(QObject*) {
    PrintSetupDialog.Execute(*dialogs_.printing, Printer);
}

}  // namespace glimwick
