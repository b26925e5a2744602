/*
 * Converts between a QPrinter and a plain settings value, in both directions. The paper source
 * travels among the CUPS job options: readSettings() takes it out into its own field, and
 * applySettings() adds it back as a name and value pair. The remaining options pass through
 * unchanged.
 */
#include "platform/qt/PrinterSettings.h"

#include "platform/qt/QtInternals.h"

namespace glimwick {
namespace {

const QString PaperSourceOption = QStringLiteral("media-source");

}  // namespace

QString takeJobOption(QStringList& options, const QString& name) {
    QString value;
    // Steps by pairs, so a value that equals the name is not mistaken for an option. Taking
    // "media-source" from {"media-source", "tray-1", "sides", "one-sided"} returns "tray-1" and
    // leaves the last two. Of duplicates, all go and the last value wins; a missing option gives
    // an empty string.
    for (qsizetype i = 0; i + 1 < options.size();) {
        if (options[i] == name) {
            value = options[i + 1];
            options.remove(i, 2);
        } else {
            i += 2;
        }
    }
    return value;
}

PrinterSettings defaultSettings(const QString& printer) {
    QPrinter qprinter(QPrinter::HighResolution);
    qprinter.setPrinterName(printer);
    PrinterSettings settings = readSettings(qprinter);
    // Keeps the name asked for, even where the QPrinter did not take it.
    settings.printer = printer;
    settings.copies = 1;
    settings.collate = false;
    return settings;
}

PrinterSettings readSettings(const QPrinter& printer) {
    PrinterSettings settings;
    settings.printer = printer.printerName();
    settings.pageSize = printer.pageLayout().pageSize();
    settings.orientation = printer.pageLayout().orientation();
    settings.copies = printer.copyCount();
    settings.collate = printer.collateCopies();
    settings.duplex = printer.duplex();
    settings.colorMode = printer.colorMode();
    settings.pageOrder = printer.pageOrder();
    settings.jobOptions = cupsJobOptions(printer);
    settings.paperSource = takeJobOption(settings.jobOptions, PaperSourceOption);
    return settings;
}

void applySettings(const PrinterSettings& settings, QPrinter& printer) {
    printer.setPrinterName(settings.printer);
    // An invalid size leaves the paper the printer already has.
    if (settings.pageSize.isValid())
        printer.setPageSize(settings.pageSize);
    printer.setPageOrientation(settings.orientation);
    printer.setCopyCount(settings.copies);
    printer.setCollateCopies(settings.collate);
    printer.setDuplex(settings.duplex);
    printer.setColorMode(settings.colorMode);
    printer.setPageOrder(settings.pageOrder);
    QStringList options = settings.jobOptions;
    if (!settings.paperSource.isEmpty())
        options << PaperSourceOption << settings.paperSource;
    setCupsJobOptions(printer, options);
}

bool isUsable(const QPrinter& printer, const QString& name) {
    return !name.isEmpty() && printer.outputFormat() == QPrinter::NativeFormat &&
           printer.printerName() == name;
}

}  // namespace glimwick
