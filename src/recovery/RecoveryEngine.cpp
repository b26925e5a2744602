/*
 * Wires a scanner at depth 0 to a filtering line sink and passes it the input's blocks, until
 * Finish or an exception marks the engine spent.
 */
#include "recovery/RecoveryEngine.h"

#include <stdexcept>

#include "recovery/RecoveredSet.h"
#include "recovery/Scanner.h"

namespace glimwick::recovery {

struct RecoveryEngine::State {
    // Member order matters: recovery holds a reference to lines, and scanner is built from
    // recovery, so each must be constructed before the next.
    SetFilterSink lines;
    Recovery recovery;
    Scanner scanner;
    bool spent = false;

    State(ImportSet set, LineReceiver receiver, PartReporter* reporter, RecoveryLimits limits)
        : lines(set, std::move(receiver), limits.maxTextOutput),
          recovery{lines, reporter, limits, limits.maxDecodedOutput},
          scanner(recovery, 0) {}
};

RecoveryEngine::RecoveryEngine(ImportSet set, LineReceiver receiver, PartReporter* reporter,
                               RecoveryLimits limits)
    : state_(std::make_unique<State>(set, std::move(receiver), reporter, limits)) {}

RecoveryEngine::~RecoveryEngine() = default;

void RecoveryEngine::Feed(std::string_view block) {
    if (state_->spent)
        throw std::logic_error("RecoveryEngine used after Finish or a failed receiver");
    try {
        state_->scanner.bytes(block);
    } catch (...) {
        state_->spent = true;
        throw;
    }
}

void RecoveryEngine::Finish() {
    if (state_->spent)
        throw std::logic_error("RecoveryEngine used after Finish or a failed receiver");
    // Set before the call, so that an exception thrown while ending leaves the engine spent too.
    state_->spent = true;
    state_->scanner.end(false);
}

}  // namespace glimwick::recovery
