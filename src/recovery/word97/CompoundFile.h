#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimwick::recovery {

// One entry of a compound file's directory.
struct CompoundEntry {
    std::string name;       // ASCII letters kept, anything else as '?'
    std::uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    std::uint32_t start = 0;
    std::uint64_t size = 0;
};

// A stream read out of a compound file. Bytes that could not be found are
// zeros; whole is false when any had to be guessed (a broken sector chain
// taken as running on in order) or were lost.
struct CompoundStream {
    std::string bytes;
    bool whole = true;
};

// An OLE compound file (header, FAT, mini FAT, directory) read from an image
// of the file that may be damaged or incomplete: a sector chain that breaks
// is taken to go on in order, which is how writers lay streams out; lost
// sectors read as zeros. headerAt is where the header is, or would be, in
// image: negative when the image starts after it (its start lost).
class CompoundFile {
public:
    static constexpr std::uint32_t MaxRegularSector = 0xFFFFFFFA;
    static constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
    static constexpr std::uint32_t FreeSector = 0xFFFFFFFF;

    CompoundFile(std::string_view image, std::int64_t headerAt, unsigned sectorSize = 512);

    bool headerValid() const { return headerValid_; }
    unsigned sectorSize() const { return sectorSize_; }
    // The directory as its chain gives it, else as found by searching the
    // image for entries: both when some entries are missing from the first.
    const std::vector<CompoundEntry>& entries() const { return entries_; }
    bool directoryWhole() const { return directoryWhole_; }
    std::optional<CompoundEntry> find(std::string_view name) const;
    CompoundStream read(const CompoundEntry& entry) const;

    // Where the first byte of a stream is in image, if it is there and its
    // place can be told.
    std::optional<std::uint64_t> offsetOf(const CompoundEntry& entry) const;

    // Bytes the file takes from its header on, as far as its FAT tells: the
    // end of the last sector in use. Nothing when the header and FAT do not
    // tell it. needed: how many bytes must be in image before it can tell.
    static std::optional<std::uint64_t> extent(std::string_view image, std::uint64_t* needed);

private:
    void readHeader();
    void readFat();
    void readDirectory();
    void searchDirectory();
    std::string_view sector(std::uint32_t index) const;
    CompoundStream readChain(std::uint32_t start, std::uint64_t size,
                             const std::vector<std::uint32_t>& table, bool mini) const;

    std::string_view image_;
    std::int64_t headerAt_;
    unsigned sectorSize_;
    bool headerValid_ = false;
    bool directoryWhole_ = false;
    std::uint32_t directoryStart_ = EndOfChain;
    std::uint32_t miniFatStart_ = EndOfChain;
    std::uint32_t miniCutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::string miniStream_;
    std::optional<std::uint32_t> miniStart_;  // the root's first sector
    std::vector<CompoundEntry> entries_;
};

// Directory entries found anywhere in image by their form alone, with the
// offset of each (for an image whose header and FAT are lost).
std::vector<std::pair<std::uint64_t, CompoundEntry>> searchDirectoryEntries(std::string_view image);

}  // namespace glimwick::recovery
