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
    // Sees every bound command, by name and with its sender, as it starts.
    using Observer = std::function<void(const QString& name, QObject* sender)>;

    explicit CommandDispatcher(FailureReport report) : report_(std::move(report)) {}

    void run(const Command& command, QObject* sender = nullptr) const noexcept;

    // A menu item and, where it has one, its speed button run one command.
    void bind(QAction* item, QAbstractButton* button, const QString& name, Command command) const;

    void setObserver(Observer observer) { observer_ = std::move(observer); }

private:
    void runBound(const QString& name, const Command& command, QObject* sender) const noexcept;

    FailureReport report_;
    Observer observer_;
};

}  // namespace glimwick
