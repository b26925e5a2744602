#include "platform/core/ReadingThread.h"

#include <pthread.h>

namespace glimwick {
namespace {

// The reading thread may be cancelled only inside the calls that can block
// for ever (opening and reading). Cancelling there unwinds the thread
// through the destructors, as an exception would, so nothing is left open;
// everywhere else it holds a lock or shared state, and is not cancelled.
class CancelState {
public:
    explicit CancelState(int state) { ::pthread_setcancelstate(state, &previous_); }
    ~CancelState() {
        int ignored;
        ::pthread_setcancelstate(previous_, &ignored);
    }
    CancelState(const CancelState&) = delete;
    CancelState& operator=(const CancelState&) = delete;

private:
    int previous_;
};

}  // namespace

ReadingThread::ReadingThread(Opener open)
    : thread_([this, open = std::move(open)] { run(open); }) {}

ReadingThread::~ReadingThread() {
    stop();
}

void ReadingThread::run(const Opener& open) {
    const CancelState notHere(PTHREAD_CANCEL_DISABLE);
    try {
        const CancelState blockingCalls(PTHREAD_CANCEL_ENABLE);
        reader_.emplace(open());
        {
            const std::lock_guard lock(mutex_);
            size_ = reader_->size();
        }
        reader_->readBlocks([this](std::string_view block) {
            const CancelState notHere(PTHREAD_CANCEL_DISABLE);
            handOver(block);
        });
        end(nullptr);
    } catch (const std::exception&) {
        // Not catch (...): that would stop the unwinding of a cancellation.
        end(std::current_exception());
    }
}

void ReadingThread::handOver(std::string_view block) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return pending_.size() < PendingLimit || stopping_; });
    // Once stopping, the block is dropped and the next read is cancelled.
    if (stopping_)
        return;
    pending_.append(block);
    arrived_.notify_one();
}

void ReadingThread::end(std::exception_ptr failure) {
    const std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
    ended_ = true;
    arrived_.notify_one();
}

bool ReadingThread::take(std::string& bytes, std::chrono::milliseconds wait) {
    bytes.clear();
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, wait, [this] { return !pending_.empty() || ended_; });
    if (!pending_.empty()) {
        bytes.swap(pending_);  // both strings keep their buffers for the next round
        lock.unlock();
        room_.notify_one();
        return true;
    }
    if (!ended_)
        return true;
    if (failure_)
        std::rethrow_exception(failure_);
    return false;
}

std::uint64_t ReadingThread::size() const {
    const std::lock_guard lock(mutex_);
    return size_;
}

void ReadingThread::stop() noexcept {
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    room_.notify_one();
    // Wakes a blocked open or read; a thread that has ended ignores it.
    ::pthread_cancel(thread_.native_handle());
    thread_.join();
}

void ReadingThread::close() {
    stop();
    if (reader_)
        reader_->close();
}

}  // namespace glimwick
