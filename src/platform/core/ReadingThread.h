#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/core/FileReader.h"

namespace glimwick {

// Opens and reads a file on a thread of its own, in requests of
// ReadBlockSize bytes, so that the thread that wants the bytes can wait for
// them a little at a time and give up whenever it likes: also while the
// opening or a read blocks (a FIFO without a writer, or whose writer is
// silent; a terminal). Holds at most PendingLimit bytes that have not been
// taken yet.
//
//   ReadingThread reading([&] { return FileReader::open(path); });
//   std::string bytes;
//   while (reading.take(bytes, 50ms)) use(bytes);   // may be empty: nothing yet
//   reading.close();
class ReadingThread {
public:
    using Opener = std::function<FileReader()>;
    static constexpr std::size_t PendingLimit = 1 << 20;

    explicit ReadingThread(Opener open);
    // Stops the reading wherever it is and closes the file.
    ~ReadingThread();
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;

    // Waits at most `wait` for bytes, then replaces bytes with everything
    // read since the last call, which may be nothing. False once the file
    // has ended and every byte has been taken. A failure to open or read
    // (Failure, with the reading's texts) is thrown once the bytes read
    // before it have been taken.
    bool take(std::string& bytes, std::chrono::milliseconds wait);

    // The size of a regular file once it is open; 0 before that, and for
    // anything else.
    std::uint64_t size() const;

    // Stops the reading if it is still under way and closes the file; throws
    // Failure when the closing fails.
    void close();

private:
    void run(const Opener& open);
    void handOver(std::string_view block);
    void end(std::exception_ptr failure);
    void stop() noexcept;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;  // bytes, or the end
    std::condition_variable room_;     // for more bytes, or stop
    std::string pending_;
    bool ended_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::uint64_t size_ = 0;
    // The thread's alone until it has been joined.
    std::optional<FileReader> reader_;
    std::thread thread_;
};

}  // namespace glimwick
