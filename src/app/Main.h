#pragma once

#include <QMainWindow>
#include <chrono>

#include "app/Import.h"
#include "platform/qt/CommandDispatcher.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/PrintDialogs.h"
#include "platform/qt/Printer.h"
#include "salvage/ImportSet.h"
#include "ui_Main.h"

namespace glimwick {

// The main window. Its components come from Main.ui under the names they
// have there (RichTextBox, SpeedBar, SpeedButton1, MenuImp1...).
class TGlimwickForm1 : public QMainWindow, public Ui::TGlimwickForm1 {
    Q_OBJECT

public:
    explicit TGlimwickForm1(Dialogs dialogs = qtDialogs(), QWidget* parent = nullptr);

    // The character set the next import keeps, from the Import check marks.
    ImportSet importSet() const;
    // Whether the next import unpacks documents, from the mark of MenuUnpack.
    ImportMode importMode() const;

    FileDialog OpenDialog{FileDialogRequest::Mode::Open,
                          QStringLiteral("All Files|*|Text Files|txt")};
    FileDialog SaveDialog{FileDialogRequest::Mode::Save,
                          QStringLiteral("All Files|*|Text Files|txt")};
    FontDialog RichFontDialog;
    ColourDialog ForeColourDialog;
    ColourDialog BackColourDialog;
    ColourDialog TextColourDialog;
    TPrintDialog PrintDialog;
    TPrinterSetupDialog PrintSetupDialog;
    // The current printer, for the whole run.
    TPrinter Printer;

    // How long an import or a save runs before its progress window shows.
    std::chrono::milliseconds progressDelay{500};

    CommandDispatcher& dispatcher() { return dispatcher_; }
    const CommandDispatcher& dispatcher() const { return dispatcher_; }

public slots:
    // Commands. Each takes the menu item or speed button that ran it, and
    // ignores it.
    void FileNew(QObject* sender);
    void FileOpen(QObject* sender);
    void FileSave(QObject* sender);
    void FileSaveAs(QObject* sender);
    void FilePrint(QObject* sender);
    void FilePrintSetup(QObject* sender);
    void FileExit(QObject* sender);
    void EditCut(QObject* sender);
    void EditCopy(QObject* sender);
    void EditPaste(QObject* sender);
    void MenuImp1Click(QObject* sender);
    void MenuImp2Click(QObject* sender);
    void MenuUnpackClick(QObject* sender);
    void MenuExtraClick(QObject* sender);
    void MenuWrapClick(QObject* sender);
    void MenuFontClick(QObject* sender);
    void MenuColForeClick(QObject* sender);
    void MenuColBackClick(QObject* sender);
    void MenuColTextClick(QObject* sender);
    void HelpAbout(QObject* sender);

private:
    void bindCommands();
    // Asks before replacing an existing file, then writes the document to it,
    // with the progress window of a long save.
    void saveTo(const QString& name);
    void showFailure(const QString& message);

    Dialogs dialogs_;
    CommandDispatcher dispatcher_;
};

// The one main window of the program.
extern TGlimwickForm1* GlimwickForm1;

}  // namespace glimwick
