// The File menu: New, Open, Save, Save As and Exit.
#include <QFile>
#include <QFileInfo>

#include "app/CurrentFile.h"
#include "app/Import.h"
#include "app/Main.h"
#include "app/ProgressWindow.h"

namespace glimwick {

namespace {

const QString kCaption = QStringLiteral("Glimwick");

// The caption naming a file, the name shown as it is: Qt takes "[*]" in a
// caption for the place of the modified mark and leaves it out, unless doubled.
QString captionNaming(QString name) {
    return kCaption + QStringLiteral(" - ") +
           name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

}  // namespace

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
    ProgressWindow progress(this, ProgressWindow::Task::Reading, CurrentFile, progressDelay);
    // Cancel ends the import early: what was read so far is the document,
    // named as after a whole import, so that Save never offers the source.
    importFile(QFile::encodeName(CurrentFile).toStdString(), importSet(), importMode(),
               *RichTextBox, &progress);
    CurrentFile = withTxtExtension(CurrentFile);
    setWindowTitle(captionNaming(CurrentFile));
}

namespace {

// Only a file counts: a folder of that name is not asked about, and fails
// when it is written.
bool fileExists(const QString& name) {
    return QFileInfo(name).isFile();
}

// The save dialog offers the working name cut to this many characters.
constexpr qsizetype kSaveDialogNameLimit = 260;

}  // namespace

void TGlimwickForm1::saveTo(const QString& name) {
    if (fileExists(name) &&
        askConfirmation(*dialogs_.messages, QStringLiteral("OK to overwrite %1").arg(name),
                        MessageButton::Yes | MessageButton::No | MessageButton::Cancel) !=
            MessageButton::Yes) {
        return;
    }
    ProgressWindow progress(this, ProgressWindow::Task::Saving, name, progressDelay);
    RichTextBox->saveRtf(QFile::encodeName(name).toStdString(), &progress);
}

void TGlimwickForm1::FileSave(QObject* sender) {
    if (CurrentFile.isEmpty()) {
        FileSaveAs(sender);
        return;
    }
    saveTo(CurrentFile);
}

void TGlimwickForm1::FileSaveAs(QObject*) {
    SaveDialog.FileName = CurrentFile.left(kSaveDialogNameLimit);
    if (!SaveDialog.Execute(*dialogs_.files))
        return;
    // The new name stays the working name even when the user declines below.
    CurrentFile = SaveDialog.FileName;
    saveTo(CurrentFile);
}

void TGlimwickForm1::FileExit(QObject*) {
    close();
}

}  // namespace glimwick
