#include "platform/qt/PrintDialogs.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>

#include "platform/qt/Placement.h"
#include "platform/qt/PrinterSetupDialog.h"
#include "platform/qt/QtInternals.h"

namespace glimwick {
namespace {

// Qt's print dialog offers CUPS page ranges and page sets even when told not
// to offer a range. This one keeps them disabled: the whole text is printed.
class WholeDocumentPrintDialog : public QPrintDialog {
public:
    using QPrintDialog::QPrintDialog;

    void setVisible(bool visible) override {
        QPrintDialog::setVisible(visible);
        if (visible)
            keepToAllPages();
    }

    void accept() override {
        pageSetupShown_ = printerPropertiesOpened(*this);
        QPrintDialog::accept();
    }

    bool pageSetupShown() const { return pageSetupShown_; }

private:
    void keepToAllPages() {
        const PrintDialogInternals parts = printDialogInternals(*this);
        if (parts.allPages)
            parts.allPages->setChecked(true);
        for (QWidget* choice : parts.otherPageChoices)
            choice->setEnabled(false);
    }

    bool pageSetupShown_ = false;
};

// On OK, Qt's print dialog sets a CUPS printer's paper from the printer's own
// defaults, and its job options from its own widgets only, whatever the
// printer it was opened on held. For the printer it was opened on, what the
// user has not been shown stays as it was: the paper source always (the
// dialog has none of its own), the paper size and orientation unless the
// user opened the dialog's page setup.
void keepWhatWasNotShown(const PrinterSettings& opened, PrinterSettings& chosen,
                         bool pageSetupShown) {
    if (chosen.printer != opened.printer)
        return;
    chosen.paperSource = opened.paperSource;
    if (!pageSetupShown) {
        chosen.pageSize = opened.pageSize;
        chosen.orientation = opened.orientation;
    }
}

}  // namespace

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
    WholeDocumentPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setOptions(QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    placeWhenShown(dialog, placeLikeSystemDialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    PrintDialogAnswer answer{readSettings(printer), printer.copyCount(), printer.collateCopies()};
    keepWhatWasNotShown(request.printer, answer.printer, dialog.pageSetupShown());
    return answer;
}

std::optional<PrinterSettings> QtPrintDialogs::printerSetup(const PrinterSettings& printer) {
    TPrinterSetupForm dialog(printer, QApplication::activeWindow());
    placeWhenShown(dialog, placeLikeSystemDialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.choice();
}

}  // namespace glimwick
