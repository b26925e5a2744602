#pragma once

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <memory>

#include "platform/core/Progress.h"

class QProgressDialog;
class QPushButton;
class QWidget;

namespace glimwick {

// A modal progress window with a Cancel button for an import or a save that
// takes a while; short ones never show it. While it shows, the program's
// windows repaint but take no other command. Cancel, Escape and the close box
// ask the task to stop, and only while the task says it still can.
class ProgressWindow : public Progress {
public:
    enum class Task { Reading, Saving };

    ProgressWindow(QWidget* owner, Task task, const QString& fileName,
                   std::chrono::milliseconds showAfter);
    ~ProgressWindow() override;

    bool due() override;
    bool update(std::uint64_t done, std::uint64_t total, bool cancellable) override;

    // The window, once shown; for tests.
    QProgressDialog* window() const { return dialog_.get(); }

private:
    void create();
    QString text(std::uint64_t done, std::uint64_t total) const;

    QWidget* owner_;
    Task task_;
    QString fileName_;
    QElapsedTimer clock_;
    qint64 nextUpdate_;
    bool cancellable_ = true;
    bool stopAsked_ = false;
    std::unique_ptr<QProgressDialog> dialog_;
    QPushButton* cancel_ = nullptr;
};

}  // namespace glimwick
