// The File menu: New, Open, Save, Save As and Exit.
#include <QFile>

#include "app/CurrentFile.h"
#include "app/Import.h"
#include "app/ImportProgressWindow.h"
#include "app/Main.h"

namespace glimwick {

namespace {
const QString kCaption = QStringLiteral("Glimwick");
}

void TGlimwickForm1::FileNew(QObject*) {
    CurrentFile.clear();
    RichTextBox->Clear();
    setWindowTitle(kCaption);
}

void TGlimwickForm1::FileOpen(QObject*) {
    if (!OpenDialog.Execute(*dialogs_.files))
        return;
    RichTextBox->Clear();
    CurrentFile = OpenDialog.FileName;
    ImportProgressWindow progress(this, CurrentFile, importProgressDelay);
    importFile(QFile::encodeName(CurrentFile).toStdString(), importSet(), *RichTextBox, &progress);
    CurrentFile = withTxtExtension(CurrentFile);
    setWindowTitle(kCaption + QStringLiteral(" - ") + CurrentFile);
}

void TGlimwickForm1::FileSave(QObject*) {}

void TGlimwickForm1::FileSaveAs(QObject*) {}

void TGlimwickForm1::FileExit(QObject*) {
    close();
}

}  // namespace glimwick
