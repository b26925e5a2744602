#pragma once

#include <QDialog>

#include "platform/qt/PrinterSettings.h"

class QComboBox;
class QRadioButton;

namespace glimwick {

// The printer setup dialog: which printer, its paper size and source, and
// the orientation. Qt has none of its own. Opens on the given printer; a
// printer chosen anew brings its own default settings.
class TPrinterSetupForm : public QDialog {
    Q_OBJECT

public:
    explicit TPrinterSetupForm(const PrinterSettings& printer, QWidget* parent = nullptr);

    // The printer and settings shown at the moment.
    PrinterSettings choice() const;

private:
    void showPrinter(const PrinterSettings& settings);
    void printerChosen(int index);

    PrinterSettings opened_;
    QComboBox* printers_;
    QComboBox* paperSizes_;
    QComboBox* paperSources_;
    QRadioButton* portrait_;
    QRadioButton* landscape_;
};

}  // namespace glimwick
