#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace glimwick::testing {

// Runs `action` on the next modal window once it is shown, from inside the
// event loop that window runs. Gives up after `timeoutMs`.
inline void whenModalShows(std::function<void(QWidget&)> action, int timeoutMs = 5000) {
    auto* poll = new QTimer;
    auto* waited = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, action = std::move(action), timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool ready = modal && modal->isVisible();
        if (!ready && (*waited += poll->interval()) < timeoutMs)
            return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (ready)
            action(*modal);
    });
    poll->start(10);
}

}  // namespace glimwick::testing
