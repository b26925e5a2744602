/*
 * Looks up widgets inside Qt's font and print dialogs, and reads and writes the job options of the
 * print engine. A part that is not found leads to a warning through reportMissing() and to a null
 * pointer or an empty result, never to an exception, so callers must check what they get. The
 * widgets found still belong to their dialog and are valid only as long as it lives.
 */
#include "platform/qt/QtInternals.h"

#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QListView>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QRadioButton>

namespace glimwick {
namespace {

// Prints the Qt version running beside the one the lookups were checked against, so that a
// mismatch shows in the message itself. It only warns; the caller goes on without the part.
void reportMissing(const char* where, const QString& what, const char* lost) {
    qWarning("glimwick: %s has no %s in Qt %s (checked against Qt %s); %s", where, qPrintable(what),
             qVersion(), CheckedQtVersion, lost);
}

template <typename T>
T* namedPart(QWidget& dialog, const char* where, const char* name, const char* lost) {
    // Searches all descendants, by type as well as by name: a widget that kept its name but
    // changed its class counts as missing.
    T* part = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!part)
        reportMissing(where, QString::fromLatin1(name), lost);
    return part;
}

constexpr const char* FontDialogName = "Qt's font dialog";
constexpr const char* PrintDialogName = "Qt's print dialog";

// Qt's CUPS print engine takes a job's CUPS options under this key; its own
// print dialog sets them there.
constexpr auto JobOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

}  // namespace

FontDialogInternals fontDialogInternals(QFontDialog& dialog) {
    FontDialogInternals parts;
    // Its lists: faces, styles, sizes.
    if (const auto lists = dialog.findChildren<QListView*>(); lists.size() == 3) {
        // The lists are told apart by position alone. With any count other than three both
        // pointers stay null, rather than one list being taken for another.
        parts.faces = lists[0];
        parts.styles = lists[1];
    } else {
        reportMissing(FontDialogName, QStringLiteral("three lists (faces, styles, sizes)"),
                      "a style is no longer kept when another face is chosen");
    }
    for (auto* edit : dialog.findChildren<QLineEdit*>()) {
        if (edit->validator())
            parts.sizeBox = edit;
    }
    if (!parts.sizeBox) {
        reportMissing(FontDialogName, QStringLiteral("size box with a validator"),
                      "an emptied size box gives Qt's default size");
    }
    // No name is given, so this is the first combo box found in the dialog.
    parts.scripts = dialog.findChild<QComboBox*>();
    if (!parts.scripts) {
        reportMissing(FontDialogName, QStringLiteral("script list"),
                      "a script picked there does not set the character set");
    }
    parts.sample = namedPart<QLineEdit>(dialog, FontDialogName, "qt_fontDialog_sampleEdit",
                                        "the sample is not drawn in the colour picked");
    return parts;
}

std::optional<QFontDatabase::WritingSystem> scriptOfEntry(const QComboBox& scripts, int index) {
    const auto script = QFontDatabase::WritingSystem(index);
    // The range is checked before the name is looked up. For example, entry 2 stands for
    // QFontDatabase::Greek and is accepted only if its text is Qt's name for Greek; index -1, no
    // entry, is reported and gives an empty result.
    if (index >= 0 && index < QFontDatabase::WritingSystemsCount &&
        scripts.itemText(index) == QFontDatabase::writingSystemName(script))
        return script;
    reportMissing(FontDialogName,
                  QStringLiteral("writing system in place %1 of its script list").arg(index),
                  "the script picked there does not set the character set");
    return {};
}

PrintDialogInternals printDialogInternals(QPrintDialog& dialog) {
    constexpr const char* lost = "the dialog offers to print less than the whole text";
    PrintDialogInternals parts;
    parts.allPages = namedPart<QRadioButton>(dialog, PrintDialogName, "printAll", lost);
    // These are of several kinds, hence the search for plain QWidget. Each missing one is reported
    // by itself and left out, so the list may be shorter than the names here but holds no null.
    for (const char* name : {"printRange", "from", "to", "pagesRadioButton", "pagesLineEdit",
                             "printSelection", "printCurrentPage", "pageSetCombo"}) {
        if (auto* widget = namedPart<QWidget>(dialog, PrintDialogName, name, lost))
            parts.otherPageChoices.push_back(widget);
    }
    return parts;
}

bool printerPropertiesOpened(const QPrintDialog& dialog) {
    for (const QDialog* child : dialog.findChildren<QDialog*>()) {
        // Compared by class name, because the class is private to Qt and cannot be named in a
        // cast. Finding none is an ordinary answer here and is not reported.
        if (child->inherits("QPrintPropertiesDialog"))
            return true;
    }
    return false;
}

QStringList cupsJobOptions(const QPrinter& printer) {
    // An invalid value means that nothing is known under the key, while a valid but empty list
    // just means no options. The caller gets an empty list either way.
    const QVariant options = printer.printEngine()->property(JobOptionsKey);
    // Only a printer of the print system has job options; a file has none.
    if (!options.isValid() && printer.outputFormat() == QPrinter::NativeFormat) {
        reportMissing("Qt's print engine", QStringLiteral("CUPS job options (key 0xfe00)"),
                      "the printer's own settings and paper source are not passed on");
    }
    return options.toStringList();
}

void setCupsJobOptions(QPrinter& printer, const QStringList& options) {
    // setProperty() returns nothing, so the only way to learn whether the options were taken is to
    // read them back and compare.
    printer.printEngine()->setProperty(JobOptionsKey, options);
    // An engine that does not know the key keeps nothing under it.
    if (printer.outputFormat() == QPrinter::NativeFormat && cupsJobOptions(printer) != options) {
        reportMissing("Qt's print engine", QStringLiteral("CUPS job options (key 0xfe00)"),
                      "the printer's own settings and paper source are not passed on");
    }
}

}  // namespace glimwick
