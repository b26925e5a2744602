#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

namespace glimwick::testing {

namespace detail {

// One wait for a modal window, polled from the event loops that run.
class ModalWait : public QObject {
public:
    ModalWait(std::function<void(QWidget&)> action, std::chrono::milliseconds timeout)
        : action_(std::move(action)),
          timeout_(timeout),
          before_(QApplication::activeModalWidget()) {
        all().push_back(this);
        connect(&poll_, &QTimer::timeout, this, [this] { poll(); });
        poll_.start(10);
        waited_.start();
    }
    ~ModalWait() override { std::erase(all(), this); }

    // The waits not finished yet.
    static std::vector<ModalWait*>& all() {
        static std::vector<ModalWait*> waits;
        return waits;
    }
    bool windowCame() const { return ran_; }

private:
    void poll() {
        if (ran_) {
            watch();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != before_ && modal->isVisible()) {
            run(*modal);
        } else if (waited_.hasExpired(timeout_.count())) {
            ADD_FAILURE() << "no modal window showed within " << timeout_.count() << " ms";
            finish();
        }
    }

    void run(QWidget& modal) {
        ran_ = true;
        window_ = &modal;
        waited_.restart();
        action_(modal);
        watch();
    }

    // A window left open would hold the test in its exec() for good.
    void watch() {
        if (!window_ || !window_->isVisible()) {
            finish();
        } else if (waited_.hasExpired(timeout_.count())) {
            ADD_FAILURE() << "the modal window \"" << window_->windowTitle().toStdString()
                          << "\" was still open " << timeout_.count()
                          << " ms after the test acted on it; closed now";
            if (auto* dialog = qobject_cast<QDialog*>(window_.data()))
                dialog->reject();
            else
                window_->close();
            finish();
        }
    }

    void finish() {
        poll_.stop();
        std::erase(all(), this);
        deleteLater();
    }

    std::function<void(QWidget&)> action_;
    std::chrono::milliseconds timeout_;
    QPointer<QWidget> before_;
    QPointer<QWidget> window_;
    bool ran_ = false;
    QTimer poll_;
    QElapsedTimer waited_;
};

}  // namespace detail

// Runs action on the next modal window (one other than the modal window open
// now, if any) once it is shown, from inside the event loop that window runs.
// The test fails when no such window shows within timeout, and when the
// window is still open timeout after the action, which then closes it, so
// that no test hangs in a dialog's exec().
inline void whenModalShows(std::function<void(QWidget&)> action,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    new detail::ModalWait(std::move(action), timeout);
}

// Fails a test that ends while a modal window it waited for has not shown.
// QtTestMain installs it.
class PendingModalWaits : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        const auto waits = detail::ModalWait::all();
        for (detail::ModalWait* wait : waits) {
            if (!wait->windowCame())
                ADD_FAILURE() << "the test ended before the modal window it waited for showed";
            delete wait;
        }
    }
};

}  // namespace glimwick::testing
