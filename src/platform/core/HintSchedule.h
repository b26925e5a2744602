#pragma once

#include <cstdint>
#include <optional>

namespace glimwick {

// When a speed button's hint appears and disappears. Only the timing: the
// caller reports where the pointer goes and how time passes, and shows the
// hint of whatever button showing() names. Times are milliseconds on one
// steady clock.
class HintSchedule {
public:
    using Button = const void*;
    using Time = std::int64_t;

    struct Delays {
        Time pause = 500;      // resting on a button before its hint shows
        Time shortPause = 50;  // the same, coming straight from a shown hint
        Time display = 2500;   // how long a hint stays
    };

    HintSchedule() = default;
    explicit HintSchedule(Delays delays) : delays_(delays) {}

    const Delays& delays() const { return delays_; }

    // The pointer came onto a button.
    void enter(Button button, Time now);
    // The pointer left a button (or the button went away under it).
    void leave(Button button);
    // The pointer came to rest off the buttons: a hint that shows later
    // waits the full pause again.
    void settle() { handOver_ = false; }
    // A click closes the hint; it returns only when the pointer comes onto a
    // button anew.
    void cancel();
    // Brings the schedule to `now`: a hint that is due shows, one whose time
    // is up closes.
    void advance(Time now);

    Button showing() const { return showing_; }
    // When advance() next has something to do, if anything waits.
    std::optional<Time> nextChange() const { return due_; }

private:
    Delays delays_;
    Button over_ = nullptr;
    Button showing_ = nullptr;
    bool handOver_ = false;
    std::optional<Time> due_;
};

}  // namespace glimwick
