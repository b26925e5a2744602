#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace glimwick {

// Every read request of the window's import asks for exactly this many bytes.
inline constexpr std::size_t ReadBlockSize = 2048;

// The failure text for a native error (errno) met while opening, reading or
// closing a source file. folderMissing tells a missing file from a missing
// folder on its path.
std::string readFailureText(int error, bool folderMissing = false);

// A source file, open for reading only, for one import. Never creates or
// writes the file. Failures throw Failure with the texts above; the file is
// closed on every path.
//
// Opening never waits, not even for a FIFO whose writer has not come yet.
// Reading waits as cat does: for such a FIFO, for a connected writer or a
// device that has nothing to say yet. A caller that must stay responsive (a
// window) either gives the reader something to do while it waits
// (whileWaiting: run every slice, and may throw to give up, an Abort for a
// Cancel), or asks waitReadable() with a timeout itself before each read();
// once that has answered true, read() returns at once.
class FileReader {
public:
    static FileReader open(const std::string& path);
    static FileReader standardInput();  // borrowed: never closed here

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    FileReader(const FileReader&) = delete;
    ~FileReader();

    // Reads up to size bytes, waiting as long as it takes for at least one;
    // 0 means the end of the file. A short read is neither an error nor the
    // end.
    std::size_t read(char* buffer, std::size_t size);
    // Waits at most timeout for read() to have something to return without
    // waiting: bytes, the end, or a failure. True when it has, false when the
    // time ran out. A regular file is always ready; a negative timeout waits
    // for good.
    bool waitReadable(std::chrono::milliseconds timeout);
    // From now on a read that has to wait calls idle after every slice of
    // waiting, until there is something to read; an exception from idle
    // leaves read() as it is. Reads of a regular file never wait.
    void whileWaiting(std::chrono::milliseconds slice, std::function<void()> idle);
    // The size of a regular file; 0 for anything else (a pipe, a device).
    std::uint64_t size() const;
    // True for a regular file: reading it again gives the same bytes, unless
    // someone writes it meanwhile.
    bool isRegularFile() const;
    void close();

    // Hands each non-empty block of at most blockSize bytes to onBlock,
    // until a read yields 0. Does not close. The window reads ReadBlockSize
    // at a time; the command line asks for far larger blocks, which cost
    // fewer system calls.
    template <class OnBlock>
    void readBlocks(OnBlock&& onBlock, std::size_t blockSize = ReadBlockSize) {
        char small[ReadBlockSize];
        std::unique_ptr<char[]> large;
        char* buffer = small;
        if (blockSize > sizeof small) {
            large.reset(new char[blockSize]);
            buffer = large.get();
        }
        while (const std::size_t n = read(buffer, blockSize)) {
            onBlock(std::string_view(buffer, n));
        }
    }

private:
    FileReader(int fd, bool owned, bool mayWait, bool pollFirst)
        : fd_(fd), owned_(owned), mayWait_(mayWait), pollFirst_(pollFirst) {}
    void waitForData();

    int fd_;
    bool owned_;
    // Anything but a file, a disk or a folder may keep a reader waiting.
    bool mayWait_;
    // Opened without blocking: only poll tells "no writer yet" from the end.
    bool pollFirst_;
    std::chrono::milliseconds slice_{-1};
    std::function<void()> idle_;
};

}  // namespace glimwick
