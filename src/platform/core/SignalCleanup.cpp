/*
 * Keeps a fixed table of temporary file paths that a signal handler unlinks before it lets the
 * signal end the process. Guards claim and free slots through an atomic state, and the handler
 * touches only slots marked ready. While the deferral counter is above zero the handler just
 * records the signal; the destructor that brings the counter back to zero then acts on it.
 */
#include "platform/core/SignalCleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace glimwick {
namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Everything the handler reads is here, in fixed storage: a handler may not
// allocate or take a lock.
struct Slot {
    enum State : int { Free, Filling, Ready };
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};
Slot gSlots[4];
std::atomic<int> gDeferrals{0};
std::atomic<int> gPendingSignal{0};

void removeRegistered() {
    for (Slot& slot : gSlots) {
        // Acquire pairs with the release store in the guard's constructor, so the path of a Ready
        // slot is seen whole; a slot still Filling is skipped.
        if (slot.state.load(std::memory_order_acquire) == Slot::Ready)
            ::unlink(slot.path);
    }
}

// Async-signal-safe: unlink, sigaction, sigprocmask and raise only.
[[noreturn]] void dieOf(int signal) {
    removeRegistered();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    // The signal is normally blocked while its own handler runs, so without this unblocking raise
    // would only leave it pending.
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void onFatalSignal(int signal) {
    if (gDeferrals.load() > 0) {
        // A later signal overwrites an earlier one, so the last to arrive is the one acted on.
        gPendingSignal.store(signal);
        return;
    }
    dieOf(signal);
}

}  // namespace

void removeTemporariesOnSignals() {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals)
        ::sigaddset(&action.sa_mask, signal);
    for (const int signal : kFatalSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

TemporaryFileGuard::TemporaryFileGuard(const std::string& path) : slot_(-1) {
    // A path this long would leave no room for its terminating zero.
    if (path.size() >= PATH_MAX)
        return;
    for (int i = 0; i < int(std::size(gSlots)); ++i) {
        int expected = Slot::Free;
        if (gSlots[i].state.compare_exchange_strong(expected, Slot::Filling)) {
            std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
            gSlots[i].state.store(Slot::Ready, std::memory_order_release);
            slot_ = i;
            return;
        }
    }
}

TemporaryFileGuard::~TemporaryFileGuard() {
    if (slot_ >= 0)
        gSlots[slot_].state.store(Slot::Free, std::memory_order_release);
}

FatalSignalsDeferred::FatalSignalsDeferred() {
    ++gDeferrals;
}

FatalSignalsDeferred::~FatalSignalsDeferred() {
    if (--gDeferrals == 0) {
        if (const int signal = gPendingSignal.exchange(0))
            dieOf(signal);
    }
}

}  // namespace glimwick
