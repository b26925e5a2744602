#include "app/ProgressWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>

namespace glimwick {
namespace {

// Often enough for the bar to move smoothly and Cancel to answer at once.
constexpr qint64 kUpdateEveryMs = 50;
// The bar counts in steps of this many, since a file's size overflows an int.
constexpr int kSteps = 1000;

// Escape and the close box ask to stop as the button does, and while the
// task cannot stop, none of them closes the window.
class StoppableDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;
    void reject() override { emit canceled(); }
};

struct TaskTexts {
    const char* title;
    const char* doing;
    bool countsBytes;  // whether done and total are bytes worth showing
};

const TaskTexts& textsOf(ProgressWindow::Task task) {
    static const TaskTexts reading{"Open", "Reading", true};
    static const TaskTexts saving{"Save", "Saving", false};
    return task == ProgressWindow::Task::Reading ? reading : saving;
}

}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner, Task task, const QString& fileName,
                               std::chrono::milliseconds showAfter)
    : owner_(owner), task_(task), fileName_(fileName), nextUpdate_(showAfter.count()) {
    clock_.start();
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::due() {
    if (clock_.elapsed() < nextUpdate_)
        return false;
    nextUpdate_ = clock_.elapsed() + kUpdateEveryMs;
    return true;
}

void ProgressWindow::create() {
    dialog_ = std::make_unique<StoppableDialog>(owner_);
    dialog_->setWindowTitle(QString::fromLatin1(textsOf(task_).title));
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(0);
    dialog_->setMinimumWidth(360);
    // A file name is shown as it is, never as markup.
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    dialog_->setLabel(label);
    // The dialog's own button: a button of ours would leave its Escape
    // shortcut behind, doubled and so ambiguous.
    dialog_->setCancelButtonText(QStringLiteral("Cancel"));
    cancel_ = dialog_->findChild<QPushButton*>();
    // The button, Escape and the close box all come here; a task that can no
    // longer stop goes on.
    QObject::disconnect(dialog_.get(), &QProgressDialog::canceled, dialog_.get(),
                        &QProgressDialog::cancel);
    QObject::connect(dialog_.get(), &QProgressDialog::canceled, dialog_.get(), [this] {
        if (cancellable_)
            stopAsked_ = true;
    });
}

QString ProgressWindow::text(std::uint64_t done, std::uint64_t total) const {
    const TaskTexts& texts = textsOf(task_);
    QString text = QStringLiteral("%1 %2").arg(QString::fromLatin1(texts.doing),
                                               QFileInfo(fileName_).fileName());
    if (texts.countsBytes) {
        const QLocale locale;
        text += u'\n' + locale.formattedDataSize(qint64(done));
        if (total > 0)
            text += QStringLiteral(" of ") + locale.formattedDataSize(qint64(total));
    }
    return text;
}

bool ProgressWindow::update(std::uint64_t done, std::uint64_t total, bool cancellable) {
    const bool first = !dialog_;
    if (first)
        create();
    cancellable_ = cancellable;
    cancel_->setEnabled(cancellable);
    // An unknown size shows a busy bar.
    dialog_->setRange(0, total > 0 ? kSteps : 0);
    if (total > 0)
        dialog_->setValue(int(std::min(done, total) * kSteps / total));
    dialog_->setLabelText(text(done, total));
    if (first)
        dialog_->show();
    QCoreApplication::processEvents();
    return !(stopAsked_ && cancellable_);
}

}  // namespace glimwick
