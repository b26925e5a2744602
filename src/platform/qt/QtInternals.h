#pragma once

#include <QFontDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QComboBox;
class QFontDialog;
class QLineEdit;
class QListView;
class QPrintDialog;
class QPrinter;
class QRadioButton;
class QWidget;

// Everything the program takes from Qt's insides: widgets of Qt's own dialogs
// found by name or kind, the order of one of their lists, and a print-engine
// key that Qt gives no public name. None of it is promised by Qt; each was
// checked against Qt 6.4.2 (Debian 12), and a Qt upgrade breaks us here
// first. A lookup that finds nothing says so on standard error, naming what
// the program goes without, and the tests of this file fail.
namespace glimwick {

inline constexpr const char* CheckedQtVersion = "6.4.2";

// The parts of Qt's own (non-native) font dialog we work with.
struct FontDialogInternals {
    QListView* faces = nullptr;
    QListView* styles = nullptr;
    QLineEdit* sizeBox = nullptr;  // the only edit that takes input
    QComboBox* scripts = nullptr;  // the writing systems
    QLineEdit* sample = nullptr;
};
FontDialogInternals fontDialogInternals(QFontDialog& dialog);

// The writing system an entry of the font dialog's script list stands for;
// Qt lists them in the order of QFontDatabase::WritingSystem. Empty when the
// entry says otherwise.
std::optional<QFontDatabase::WritingSystem> scriptOfEntry(const QComboBox& scripts, int index);

// The parts of Qt's print dialog that choose the pages to print.
struct PrintDialogInternals {
    QRadioButton* allPages = nullptr;
    // Every other choice of pages: ranges, selection, current page, page set.
    std::vector<QWidget*> otherPageChoices;
};
PrintDialogInternals printDialogInternals(QPrintDialog& dialog);

// True once the print dialog's page setup for the printer shown has been
// opened: Qt keeps it, and applies it on OK, until the dialog closes or
// another printer is chosen.
bool printerPropertiesOpened(const QPrintDialog& dialog);

// A CUPS printer's job options, name and value in turn, as Qt's print dialog
// sets them on the print engine.
QStringList cupsJobOptions(const QPrinter& printer);
void setCupsJobOptions(QPrinter& printer, const QStringList& options);

// The option by which a printer's driver names its paper tray; Qt's dialog
// passes the driver's options on among the job options.
inline const QString DriverPaperSourceOption = QStringLiteral("InputSlot");

}  // namespace glimwick
