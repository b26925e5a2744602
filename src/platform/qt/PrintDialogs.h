#pragma once

#include <optional>

#include "platform/qt/Printer.h"
#include "platform/qt/PrinterSettings.h"

namespace glimwick {

struct PrintDialogRequest {
    PrinterSettings printer;  // preselected, with its copy count
    bool collate = false;
};

struct PrintDialogAnswer {
    PrinterSettings printer;  // the printer and device settings chosen
    int copies = 1;           // the number of copies the dialog reports
    bool collate = false;
};

// The seam through which commands show the print and printer setup dialogs;
// tests script answers.
class PrintDialogs {
public:
    virtual ~PrintDialogs() = default;
    // Empty when the user cancels.
    virtual std::optional<PrintDialogAnswer> print(const PrintDialogRequest& request) = 0;
    virtual std::optional<PrinterSettings> printerSetup(const PrinterSettings& printer) = 0;
};

// Qt's print dialog with only what printing the whole document needs (no
// page range, no selection, no printing to a file), and our printer setup
// dialog; both modal and placed like the system's dialogs.
class QtPrintDialogs : public PrintDialogs {
public:
    std::optional<PrintDialogAnswer> print(const PrintDialogRequest& request) override;
    std::optional<PrinterSettings> printerSetup(const PrinterSettings& printer) override;
};

// The print dialog of the main window: opens on the current printer and
// remembers, for the run, the collate choice of its last OK (off at first).
class TPrintDialog {
public:
    // True when the user confirmed; the choice is then the current printer.
    bool Execute(PrintDialogs& dialogs, TPrinter& printer);

    bool Collate = false;
};

// The printer setup dialog of the main window.
class TPrinterSetupDialog {
public:
    bool Execute(PrintDialogs& dialogs, TPrinter& printer);
};

}  // namespace glimwick
