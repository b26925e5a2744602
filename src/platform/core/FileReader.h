#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace glimwick {

// Every read request of an import asks for exactly this many bytes.
inline constexpr std::size_t ReadBlockSize = 2048;

// The failure text for a native error (errno) met while opening, reading or
// closing a source file. folderMissing tells a missing file from a missing
// folder on its path.
std::string readFailureText(int error, bool folderMissing = false);

// A source file, open for reading only, for one import. Never creates or
// writes the file. Failures throw Failure with the texts above; the file is
// closed on every path.
class FileReader {
public:
    static FileReader open(const std::string& path);
    static FileReader standardInput();  // borrowed: never closed here

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    FileReader(const FileReader&) = delete;
    ~FileReader();

    // Reads up to size bytes; 0 means the end of the file. A short read is
    // neither an error nor the end.
    std::size_t read(char* buffer, std::size_t size);
    // The size of a regular file; 0 for anything else (a pipe, a device).
    std::uint64_t size() const;
    void close();

    // Hands each non-empty block of at most ReadBlockSize bytes to onBlock,
    // until a read yields 0. Does not close.
    template <class OnBlock>
    void readBlocks(OnBlock&& onBlock) {
        char buffer[ReadBlockSize];
        while (const std::size_t n = read(buffer, ReadBlockSize)) {
            onBlock(std::string_view(buffer, n));
        }
    }

private:
    FileReader(int fd, bool owned) : fd_(fd), owned_(owned) {}

    int fd_;
    bool owned_;
};

}  // namespace glimwick
