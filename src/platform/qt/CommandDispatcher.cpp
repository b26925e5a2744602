#include "platform/qt/CommandDispatcher.h"

#include <QAbstractButton>
#include <QAction>
#include <exception>

#include "platform/core/Failure.h"
#include "platform/core/FailureTexts.h"

namespace glimwick {

void CommandDispatcher::run(const Command& command, QObject* sender) const noexcept {
    QString failure;
    try {
        command(sender);
        return;
    } catch (const Abort&) {
        return;
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QString::fromLatin1(failure_text::Unexpected);
    }
    try {
        report_(failure);
    } catch (...) {
        // Nothing is left to tell the user with.
    }
}

void CommandDispatcher::bind(QAction* item, QAbstractButton* button, Command command) const {
    QObject::connect(item, &QAction::triggered, item, [this, item, command](bool checked) {
        // Qt flips a check mark before the command runs; the commands set
        // their marks themselves, from the state the user clicked on.
        if (item->isCheckable())
            item->setChecked(!checked);
        run(command, item);
    });
    if (button) {
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [this, button, command] { run(command, button); });
    }
}

}  // namespace glimwick
