#include "app/ImportProgressWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>

#include "platform/core/Failure.h"

namespace glimwick {
namespace {

// Often enough for the bar to move smoothly and Cancel to answer at once.
constexpr qint64 kUpdateEveryMs = 50;
// The bar counts in steps of this many, since a file's size overflows an int.
constexpr int kSteps = 1000;

}  // namespace

ImportProgressWindow::ImportProgressWindow(QWidget* owner, const QString& fileName,
                                           std::chrono::milliseconds showAfter)
    : owner_(owner), fileName_(fileName), nextUpdate_(showAfter.count()) {
    clock_.start();
}

ImportProgressWindow::~ImportProgressWindow() = default;

bool ImportProgressWindow::due() {
    if (clock_.elapsed() < nextUpdate_)
        return false;
    nextUpdate_ = clock_.elapsed() + kUpdateEveryMs;
    return true;
}

void ImportProgressWindow::show(std::uint64_t total) {
    dialog_ = std::make_unique<QProgressDialog>(owner_);
    dialog_->setWindowTitle(QStringLiteral("Open"));
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(0);
    dialog_->setMinimumWidth(360);
    dialog_->setRange(0, total > 0 ? kSteps : 0);  // an unknown size shows a busy bar
    dialog_->show();
}

void ImportProgressWindow::update(std::uint64_t bytesRead, std::uint64_t total) {
    if (!dialog_)
        show(total);
    const QLocale locale;
    QString read = locale.formattedDataSize(qint64(bytesRead));
    if (total > 0) {
        read += QStringLiteral(" of ") + locale.formattedDataSize(qint64(total));
        dialog_->setValue(int(std::min<std::uint64_t>(bytesRead, total) * kSteps / total));
    }
    dialog_->setLabelText(
        QStringLiteral("Reading %1\n%2").arg(QFileInfo(fileName_).fileName(), read));
    QCoreApplication::processEvents();
    if (dialog_->wasCanceled())
        throw Abort();
}

}  // namespace glimwick
