#pragma once

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QString>
#include <QStringList>

namespace glimwick {

// A printer and its device settings, as a value: the current printer holds
// one, the dialogs are opened on one and answer with one, and every job
// builds its QPrinter from one. A QPrinter can be neither copied nor changed
// while it prints, so it is never the state itself.
struct PrinterSettings {
    QString printer;  // the print system's name for the printer
    QPageSize pageSize;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QString paperSource;  // the printer's keyword; empty: the printer's own choice
    int copies = 1;
    bool collate = false;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    QPrinter::ColorMode colorMode = QPrinter::Color;
    QPrinter::PageOrder pageOrder = QPrinter::FirstPageFirst;
    // Further job options for the print system, name and value in turn, as
    // Qt's print dialog sets them for a CUPS printer.
    QStringList jobOptions;

    friend bool operator==(const PrinterSettings&, const PrinterSettings&) = default;
};

// The settings a printer starts with: its own defaults, one copy, no collation.
PrinterSettings defaultSettings(const QString& printer);

PrinterSettings readSettings(const QPrinter& printer);
// Points the printer at the named one and applies the rest. When the print
// system does not know that printer, the QPrinter is left pointing elsewhere:
// see isUsable().
void applySettings(const PrinterSettings& settings, QPrinter& printer);

// Removes an option from a list of job options and returns its value.
QString takeJobOption(QStringList& options, const QString& name);

// True when the QPrinter drives the print system's printer of that name.
bool isUsable(const QPrinter& printer, const QString& name);

}  // namespace glimwick
