#pragma once

#include <QString>
#include <functional>

class QAbstractButton;
class QAction;
class QObject;

namespace glimwick {

// Runs commands and turns a failure into the error box: no exception ever
// reaches Qt's event loop, and a failed command leaves whatever it changed.
class CommandDispatcher {
public:
    using Command = std::function<void(QObject* sender)>;
    using FailureReport = std::function<void(const QString& message)>;

    explicit CommandDispatcher(FailureReport report) : report_(std::move(report)) {}

    void run(const Command& command, QObject* sender = nullptr) const noexcept;

    // A menu item and, where it has one, its speed button run one command,
    // each as its sender.
    void bind(QAction* item, QAbstractButton* button, Command command) const;

private:
    FailureReport report_;
};

}  // namespace glimwick
