/*
 * Holds the run's current printer and guards it while a job prints. It is filled by settings() on
 * first need or by replace(), and applyReportedCopies() relies on one of them having done so. A
 * Job keeps the printing flag set from construction to destruction, and meanwhile replace() and a
 * second Job throw.
 */
#include "platform/qt/Printer.h"

#include <QPrinterInfo>

#include "platform/core/Failure.h"
#include "platform/core/FailureTexts.h"

namespace glimwick {
const PrinterSettings& TPrinter::settings() {
    if (current_)
        return *current_;
    if (!installed_)
        installed_ = QPrinterInfo::availablePrinterNames();
    const QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty() || !installed_->contains(name))
        throw Failure(failure_text::NoDefaultPrinter);
    current_ = defaultSettings(name);
    return *current_;
}

void TPrinter::replace(const PrinterSettings& settings) {
    if (printing_)
        throw Failure(failure_text::PrintingInProgress);
    current_ = settings;
}

void TPrinter::applyReportedCopies(int copies) {
    if (copies == 1)
        return;
    PrinterSettings& current = current_.value();
    if (!offersDeviceSettings(current.printer))
        throw Failure(failure_text::OperationNotSupported);
    current.copies = copies;
}

TPrinter::Job::Job(TPrinter& printer) : printer_(printer) {
    // Throwing here means this object's destructor never runs, so the flag of the job already
    // running stays set.
    if (printer_.printing_)
        throw Failure(failure_text::PrintingInProgress);
    printer_.printing_ = true;
}

TPrinter::Job::~Job() {
    printer_.printing_ = false;
}

bool offersDeviceSettings(const QString& printer) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    if (info.isNull())
        return false;
    const QPrinter qprinter(info);
    return qprinter.supportsMultipleCopies();
}

}  // namespace glimwick
