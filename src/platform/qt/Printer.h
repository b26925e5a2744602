#pragma once

#include <QStringList>
#include <optional>

#include "platform/qt/PrinterSettings.h"

namespace glimwick {

// The current printer: one for the whole run, unset at start. The first
// print command that needs it reads the list of installed printers, once for
// the run, and takes the system's default printer from that list; until a
// default has been found, every print command looks for it again. The
// dialogs replace it; every job prints on it.
class TPrinter {
public:
    // The current printer, found first when unset. Throws the "no default
    // printer" failure when none of the installed printers is the default.
    const PrinterSettings& settings();

    // Makes a dialog's choice the current printer. Throws the "printing in
    // progress" failure, changing nothing, while a job runs.
    void replace(const PrinterSettings& settings);

    // Applies the number of copies the print dialog reported: one leaves
    // the count the settings hold; any other is written into them, which
    // fails for a printer that offers no device settings.
    void applyReportedCopies(int copies);

    bool printing() const { return printing_; }

    // Marks a job as running for its lifetime; there is one at a time.
    class Job {
    public:
        explicit Job(TPrinter& printer);
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

    private:
        TPrinter& printer_;
    };

private:
    std::optional<QStringList> installed_;
    std::optional<PrinterSettings> current_;
    bool printing_ = false;
};

// True when the print system can describe the printer and take a copy count
// for it: Qt's equivalent of a printer that has device settings.
bool offersDeviceSettings(const QString& printer);

}  // namespace glimwick
