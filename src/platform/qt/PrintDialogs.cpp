#include "platform/qt/PrintDialogs.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/qt/Placement.h"
#include "platform/qt/PrinterSetupDialog.h"

namespace glimwick {

bool TPrintDialog::Execute(PrintDialogs& dialogs, TPrinter& printer) {
    const auto answer = dialogs.print({printer.settings(), Collate});
    if (!answer)
        return false;
    printer.replace(answer->printer);
    printer.applyReportedCopies(answer->copies);
    Collate = answer->collate;
    return true;
}

bool TPrinterSetupDialog::Execute(PrintDialogs& dialogs, TPrinter& printer) {
    const auto answer = dialogs.printerSetup(printer.settings());
    if (!answer)
        return false;
    printer.replace(*answer);
    return true;
}

std::optional<PrintDialogAnswer> QtPrintDialogs::print(const PrintDialogRequest& request) {
    QPrinter printer(QPrinter::HighResolution);
    applySettings(request.printer, printer);
    printer.setCollateCopies(request.collate);
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setOptions(QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    placeWhenShown(dialog, placeLikeSystemDialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return PrintDialogAnswer{readSettings(printer), printer.copyCount(), printer.collateCopies()};
}

std::optional<PrinterSettings> QtPrintDialogs::printerSetup(const PrinterSettings& printer) {
    TPrinterSetupForm dialog(printer, QApplication::activeWindow());
    placeWhenShown(dialog, placeLikeSystemDialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.choice();
}

}  // namespace glimwick
