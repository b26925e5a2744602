/*
 * Plays scripted pointer movements against HintSchedule and checks which button's hint shows and
 * when the next change is due. A case is a list of Step values made by the small helpers, and the
 * loop passes them in order to a new schedule. Time is a number of milliseconds handed in by the
 * steps, so nothing waits and no clock is read.
 */
#include "platform/core/HintSchedule.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace glimwick {
namespace {

using Time = HintSchedule::Time;

// The values do not matter: two separate objects have two addresses, which is what tells the
// buttons apart.
const int buttonA = 0, buttonB = 0;
const HintSchedule::Button A = &buttonA, B = &buttonB;

// One thing that happens to the schedule, or a check of what it shows.
struct Step {
    enum Kind { Enter, Leave, Settle, Cancel, Advance, Expect } kind;
    // The button that is entered or left; for Expect the one whose hint shows, null for none.
    HintSchedule::Button button = nullptr;
    Time time = 0;
    std::optional<Time> next = std::nullopt;  // for Expect
};

Step enter(HintSchedule::Button b, Time t) {
    return {Step::Enter, b, t};
}
Step leave(HintSchedule::Button b) {
    return {Step::Leave, b};
}
Step settle() {
    return {Step::Settle};
}
Step cancel() {
    return {Step::Cancel};
}
// The schedule learns of passing time through such a step: at(800) after enter(A, 0) makes the
// hint appear at 800, not 500, so it closes at 800 + 2500 = 3300.
Step at(Time t) {
    return {Step::Advance, nullptr, t};
}
// The hint on the screen, and when the next change is due.
Step expect(HintSchedule::Button showing, std::optional<Time> next) {
    return {Step::Expect, showing, 0, next};
}

// Two pauses are at work: 500 ms as a rule, 50 ms when the pointer comes straight from a button
// whose hint is showing. Entered at 700 that way, B is due at 750 and closes at 750 + 2500 = 3250.
// Settling between the buttons, or a hint that has already closed, brings back the full pause, as
// in 700 + 500 = 1200.
TEST(HintSchedule, ShowsAndClosesHintsAsThePointerMoves) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a hint shows after resting 500 ms",
         {enter(A, 0), expect(nullptr, 500), at(499), expect(nullptr, 500), at(500),
          expect(A, 3000)}},
        {"it closes after 2500 ms and stays closed",
         {enter(A, 0), at(500), at(2999), expect(A, 3000), at(3000), expect(nullptr, {}), at(9000),
          expect(nullptr, {})}},
        {"the display time counts from when the hint appeared",
         {enter(A, 0), at(800), expect(A, 3300)}},
        {"leaving closes it at once", {enter(A, 0), at(500), leave(A), expect(nullptr, {})}},
        {"leaving before the pause shows nothing",
         {enter(A, 0), at(100), leave(A), at(600), expect(nullptr, {})}},
        {"straight on from a shown hint: 50 ms",
         {enter(A, 0), at(500), leave(A), enter(B, 700), expect(nullptr, 750), at(750),
          expect(B, 3250)}},
        {"the short pause is used once",
         {enter(A, 0), at(500), leave(A), enter(B, 700), leave(B), enter(A, 720),
          expect(nullptr, 1220)}},
        {"by way of the bar: the full pause",
         {enter(A, 0), at(500), leave(A), settle(), enter(B, 700), expect(nullptr, 1200)}},
        {"straight on from a hint that has closed: the full pause",
         {enter(A, 0), at(500), at(3000), leave(A), enter(B, 3100), expect(nullptr, 3600)}},
        {"straight on from a hint not yet shown: the full pause",
         {enter(A, 0), leave(A), enter(B, 100), expect(nullptr, 600)}},
        {"a click closes the hint until the pointer comes anew",
         {enter(A, 0), at(500), cancel(), expect(nullptr, {}), at(5000), expect(nullptr, {}),
          leave(A), enter(B, 5000), expect(nullptr, 5500)}},
        {"a click during the pause stops it",
         {enter(A, 0), cancel(), at(600), expect(nullptr, {})}},
        {"a late leave of another button changes nothing",
         {enter(B, 0), leave(A), at(500), expect(B, 3000)}},
    };
    for (const auto& c : cases) {
        HintSchedule schedule;
        int index = 0;
        for (const Step& step : c.steps) {
            ++index;
            switch (step.kind) {
                case Step::Enter:
                    schedule.enter(step.button, step.time);
                    break;
                case Step::Leave:
                    schedule.leave(step.button);
                    break;
                case Step::Settle:
                    schedule.settle();
                    break;
                case Step::Cancel:
                    schedule.cancel();
                    break;
                case Step::Advance:
                    schedule.advance(step.time);
                    break;
                case Step::Expect:
                    EXPECT_EQ(schedule.showing(), step.button) << c.name << ", step " << index;
                    // Empty when nothing is pending, which the cases write as {}; a time of 0
                    // would be a different answer.
                    EXPECT_EQ(schedule.nextChange(), step.next) << c.name << ", step " << index;
                    break;
            }
        }
    }
}

}  // namespace
}  // namespace glimwick
