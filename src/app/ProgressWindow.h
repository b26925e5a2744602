#pragma once

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <memory>

#include "app/Import.h"

class QProgressDialog;
class QWidget;

namespace glimwick {

// A modal progress window with a Cancel button for an import that takes a
// while; short imports never show it. While it shows, the program's windows
// repaint but take no other command.
class ImportProgressWindow : public ImportProgress {
public:
    ImportProgressWindow(QWidget* owner, const QString& fileName,
                         std::chrono::milliseconds showAfter);
    ~ImportProgressWindow() override;

    bool due() override;
    void update(std::uint64_t bytesRead, std::uint64_t total) override;

    // The window, once shown; for tests.
    QProgressDialog* window() const { return dialog_.get(); }

private:
    void show(std::uint64_t total);

    QWidget* owner_;
    QString fileName_;
    QElapsedTimer clock_;
    qint64 nextUpdate_;
    std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace glimwick
