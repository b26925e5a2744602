#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "platform/core/HintSchedule.h"

namespace glimwick {

// A button of the speed bar: a picture, no caption, never the focus, and a
// hint shown as a tooltip on the program's own timing.
class TSpeedButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QString hint READ hint WRITE setHint)

public:
    explicit TSpeedButton(QWidget* parent = nullptr);
    ~TSpeedButton() override;

    QString hint() const { return hint_; }
    void setHint(const QString& hint) { hint_ = hint; }

protected:
    bool event(QEvent* event) override;

private:
    QString hint_;
};

// The one hint window of the program, shared by all speed buttons.
class SpeedButtonHints : public QObject {
    Q_OBJECT

public:
    static SpeedButtonHints& instance();

    void entered(TSpeedButton& button);
    void left(TSpeedButton& button);
    void pressed();

    const HintSchedule& schedule() const { return schedule_; }
    // The schedule's clock.
    HintSchedule::Time now() const { return clock_.elapsed(); }
    // The button whose hint is on the screen.
    TSpeedButton* showing() const { return shown_; }

private:
    SpeedButtonHints();
    void update();

    HintSchedule schedule_;
    QElapsedTimer clock_;
    QTimer timer_;
    QPointer<TSpeedButton> shown_;
};

}  // namespace glimwick
