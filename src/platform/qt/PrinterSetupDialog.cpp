/*
 * Lets the user choose a printer, its paper size and source, and the orientation, and gives the
 * result back as one settings value. The controls hold the state: showPrinter() fills them from a
 * settings value, and choice() lays what they show over the starting settings of the chosen
 * printer. Those are the settings the dialog was opened with for that printer, and
 * defaultSettings() for another one, so what has no control here is carried over from them.
 */
#include "platform/qt/PrinterSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/qt/PaperSources.h"
#include "platform/qt/QtInternals.h"

namespace glimwick {
namespace {

// A printer that names no sizes of its own takes the common ones.
QList<QPageSize> pageSizesOf(const QString& printer) {
    QList<QPageSize> sizes = QPrinterInfo::printerInfo(printer).supportedPageSizes();
    // An unknown printer gives a null QPrinterInfo, whose list is empty too. Because of this
    // fallback the size box has an entry for every printer, and choice() finds a page size to read
    // there.
    if (sizes.isEmpty()) {
        for (const auto id : {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A5,
                              QPageSize::Executive, QPageSize::B5})
            sizes.append(QPageSize(id));
    }
    return sizes;
}

// Data that is not in the box leaves its current entry alone. In a freshly filled box that is the
// first one, since QComboBox makes the first entry added to an empty box current.
void selectData(QComboBox& box, const QVariant& data) {
    const int index = box.findData(data);
    if (index >= 0)
        box.setCurrentIndex(index);
}

QComboBox* namedComboBox(const char* name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

}  // namespace

TPrinterSetupForm::TPrinterSetupForm(const PrinterSettings& printer, QWidget* parent)
    : QDialog(parent),
      opened_(printer),
      printers_(namedComboBox("printerBox", this)),
      paperSizes_(namedComboBox("paperSizeBox", this)),
      paperSources_(namedComboBox("paperSourceBox", this)),
      portrait_(new QRadioButton(tr("P&ortrait"), this)),
      landscape_(new QRadioButton(tr("&Landscape"), this)) {
    setWindowTitle(tr("Print Setup"));
    setModal(true);
    portrait_->setObjectName(QStringLiteral("portraitButton"));
    landscape_->setObjectName(QStringLiteral("landscapeButton"));

    // The given printer may be missing from the system's list. Without an entry of its own it
    // could not be selected, and choice() would return some other printer though the user changed
    // nothing.
    QStringList names = QPrinterInfo::availablePrinterNames();
    if (!names.contains(printer.printer))
        names.prepend(printer.printer);
    for (const QString& name : names)
        printers_->addItem(name, name);

    auto* printerGroup = new QGroupBox(tr("Printer"), this);
    auto* printerForm = new QFormLayout(printerGroup);
    printerForm->addRow(tr("&Name:"), printers_);

    auto* paperGroup = new QGroupBox(tr("Paper"), this);
    auto* paperForm = new QFormLayout(paperGroup);
    paperForm->addRow(tr("Si&ze:"), paperSizes_);
    paperForm->addRow(tr("&Source:"), paperSources_);

    auto* orientationGroup = new QGroupBox(tr("Orientation"), this);
    auto* orientationLayout = new QVBoxLayout(orientationGroup);
    orientationLayout->addWidget(portrait_);
    orientationLayout->addWidget(landscape_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* lower = new QHBoxLayout;
    lower->addWidget(paperGroup, 2);
    lower->addWidget(orientationGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(printerGroup);
    layout->addLayout(lower);
    layout->addWidget(buttons);

    showPrinter(printer);
    // Connected last: adding the first name above already changes the current index, which would
    // call printerChosen() before the dialog is ready.
    connect(printers_, &QComboBox::currentIndexChanged, this, &TPrinterSetupForm::printerChosen);
}

void TPrinterSetupForm::showPrinter(const PrinterSettings& settings) {
    // Selecting the printer here must not call printerChosen(), which would come straight back
    // into this method.
    const QSignalBlocker blocker(printers_);
    selectData(*printers_, settings.printer);

    paperSizes_->clear();
    for (const QPageSize& size : pageSizesOf(settings.printer)) {
        paperSizes_->addItem(size.name(), QVariant::fromValue(size));
        // Compares dimensions, not names, so a size known under another name is still found. Of
        // several equivalent entries the last stays current; with none, the first does.
        if (size.isEquivalentTo(settings.pageSize))
            paperSizes_->setCurrentIndex(paperSizes_->count() - 1);
    }

    // No source chosen: the printer picks one itself.
    paperSources_->clear();
    paperSources_->addItem(tr("Automatically Select"), QString());
    for (const PaperSource& source : paperSources(settings.printer))
        paperSources_->addItem(source.label, source.keyword);
    // A source this printer does not list leaves the first entry, the automatic one, selected.
    selectData(*paperSources_, settings.paperSource);

    (settings.orientation == QPageLayout::Landscape ? landscape_ : portrait_)->setChecked(true);
}

// Changes made for one printer are dropped on the way to another: going from the opened printer to
// a second and back shows opened_ again, not what was edited in between.
void TPrinterSetupForm::printerChosen(int index) {
    const QString name = printers_->itemData(index).toString();
    showPrinter(name == opened_.printer ? opened_ : defaultSettings(name));
}

PrinterSettings TPrinterSetupForm::choice() const {
    const QString name = printers_->currentData().toString();
    PrinterSettings settings = name == opened_.printer ? opened_ : defaultSettings(name);
    const QPageSize size = paperSizes_->currentData().value<QPageSize>();
    // An equivalent size leaves the settings' own QPageSize in place, since its name may differ
    // from that of the list's entry.
    if (!size.isEquivalentTo(settings.pageSize))
        settings.pageSize = size;
    settings.orientation = landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    const QString source = paperSources_->currentData().toString();
    // An untouched source leaves the job options as they were, including a tray set through the
    // driver's option.
    if (source != settings.paperSource) {
        settings.paperSource = source;
        // The tray as the printer's own driver names it would override ours.
        takeJobOption(settings.jobOptions, DriverPaperSourceOption);
    }
    return settings;
}

}  // namespace glimwick
