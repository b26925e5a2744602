/*
 * Runs on one deadline, due_, which shows the hint while showing_ is null and closes it
 * afterwards.
 */
#include "platform/core/HintSchedule.h"

namespace glimwick {

void HintSchedule::enter(Button button, Time now) {
    over_ = button;
    showing_ = nullptr;
    due_ = now + (handOver_ ? delays_.shortPause : delays_.pause);
    handOver_ = false;
}

void HintSchedule::leave(Button button) {
    // A late leave for a button that enter() has already replaced must not disturb the new one.
    if (button != over_)
        return;
    // Only leaving a shown hint shortens the next pause, by default from 500 to 50.
    handOver_ = showing_ == button;
    over_ = nullptr;
    showing_ = nullptr;
    due_.reset();
}

void HintSchedule::cancel() {
    handOver_ = false;
    over_ = nullptr;
    showing_ = nullptr;
    due_.reset();
}

void HintSchedule::advance(Time now) {
    if (!due_ || now < *due_)
        return;
    if (showing_ == nullptr && over_ != nullptr) {
        showing_ = over_;
        due_ = now + delays_.display;
        return;
    }
    showing_ = nullptr;
    due_.reset();
}

}  // namespace glimwick
