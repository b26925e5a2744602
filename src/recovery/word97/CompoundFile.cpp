/*
 * Reads the streams of an OLE compound file out of an image that may be damaged or cut short. The
 * constructor does the work in a fixed order: header, FAT, directory chain, a search of the whole
 * image for directory entries, then the root's mini stream and the mini FAT, since each step leans
 * on the ones before. find and read then serve streams by name, with readChain following sector
 * links and guessing the next sector where a link is broken. extent works apart from the object
 * and measures how far a file reaches from its header.
 */
#include "recovery/word97/CompoundFile.h"

#include <algorithm>
#include <cstring>

namespace glimwick::recovery {

namespace {

constexpr std::string_view Signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
// The list starts at 0x4C in the header, and 76 + 109 * 4 = 512 ends it exactly where the smallest
// header does.
constexpr std::size_t HeaderDifatEntries = 109;
constexpr std::uint32_t MaxFatSectors = 1u << 20;
// Bounds the walk through the directory: with 512-byte sectors, 16384 sectors of four entries
// each.
constexpr std::size_t MaxDirectorySectors = 1u << 14;
constexpr unsigned MiniSectorSize = 64;
constexpr std::size_t EntrySize = 128;

// The readers are little-endian and give 0 for a value that does not fit in the data, so callers
// need no bounds check but cannot tell a missing value from a real 0.
std::uint16_t u16(std::string_view data, std::size_t at) {
    if (at + 2 > data.size())
        return 0;
    return std::uint16_t(std::uint8_t(data[at]) | (std::uint8_t(data[at + 1]) << 8));
}

std::uint32_t u32(std::string_view data, std::size_t at) {
    if (at + 4 > data.size())
        return 0;
    return std::uint32_t(u16(data, at)) | (std::uint32_t(u16(data, at + 2)) << 16);
}

std::uint64_t u64(std::string_view data, std::size_t at) {
    // The halves are checked separately: if only the low one fits, the high one reads as 0.
    return std::uint64_t(u32(data, at)) | (std::uint64_t(u32(data, at + 4)) << 32);
}

struct Header {
    unsigned sectorSize = 512;
    std::uint32_t fatSectors = 0;
    std::uint32_t directoryStart = CompoundFile::EndOfChain;
    std::uint32_t miniCutoff = 4096;
    std::uint32_t miniFatStart = CompoundFile::EndOfChain;
    std::uint32_t difatStart = CompoundFile::EndOfChain;
    std::uint32_t difatSectors = 0;
};

std::optional<Header> parseHeader(std::string_view data) {
    // The signature alone could be chance or a remnant; the byte-order mark, the sector shift and
    // the cutoff below must agree as well.
    if (data.size() < 512 || data.substr(0, 8) != Signature || u16(data, 0x1C) != 0xFFFE)
        return std::nullopt;
    const std::uint16_t shift = u16(data, 0x1E);
    if (shift != 9 && shift != 12)
        return std::nullopt;
    Header header;
    // Shift 9 gives 512-byte sectors, shift 12 gives 4096.
    header.sectorSize = 1u << shift;
    header.fatSectors = u32(data, 0x2C);
    header.directoryStart = u32(data, 0x30);
    header.miniCutoff = u32(data, 0x38);
    header.miniFatStart = u32(data, 0x3C);
    header.difatStart = u32(data, 0x44);
    header.difatSectors = u32(data, 0x48);
    // The bound on FAT sectors also limits the list fatSectorList builds from this unverified
    // count.
    if (header.fatSectors > MaxFatSectors || header.miniCutoff != 4096)
        return std::nullopt;
    return header;
}

// The sectors the FAT is made of, in order, as far as the image holds the
// DIFAT. missing: the image ends before a DIFAT sector.
std::vector<std::uint32_t> fatSectorList(std::string_view image, std::int64_t headerAt,
                                         const Header& header, std::uint64_t* neededEnd) {
    std::vector<std::uint32_t> list;
    const std::string_view head = image.substr(std::size_t(headerAt));
    // The first 109 FAT sector numbers sit in the header itself; only larger files need DIFAT
    // sectors.
    for (std::size_t i = 0; i < HeaderDifatEntries && list.size() < header.fatSectors; ++i)
        list.push_back(u32(head, 0x4C + 4 * i));
    std::uint32_t next = header.difatStart;
    // The last four bytes of a DIFAT sector link to the next one, leaving 127 entries in 512
    // bytes. With 200 FAT sectors, 109 come from the header and 91 from the first DIFAT sector.
    const std::size_t perSector = header.sectorSize / 4 - 1;
    // The header's count bounds the walk, so links that form a loop cannot keep it going.
    for (std::uint32_t n = 0; n < header.difatSectors && list.size() < header.fatSectors &&
                              next <= CompoundFile::MaxRegularSector;
         ++n) {
        const std::uint64_t at =
            std::uint64_t(headerAt) + (std::uint64_t(next) + 1) * header.sectorSize;
        if (at + header.sectorSize > image.size()) {
            // Only the first DIFAT sector out of reach can be reported, as the link to a further
            // one lies inside it.
            if (neededEnd)
                *neededEnd = std::max(*neededEnd, at + header.sectorSize);
            break;
        }
        const std::string_view difat = image.substr(at, header.sectorSize);
        for (std::size_t i = 0; i < perSector && list.size() < header.fatSectors; ++i)
            list.push_back(u32(difat, 4 * i));
        next = u32(difat, 4 * perSector);
    }
    return list;
}

bool readEntry(std::string_view record, CompoundEntry& entry) {
    const std::uint16_t nameLength = u16(record, 64);
    // The record must be a full 128 bytes: this byte is read without the bounds check of u16.
    const auto type = std::uint8_t(record[66]);
    // The length is in bytes and includes the closing zero: "1Table" has 14, with the zero at
    // offset 12. At least one letter is required, which also turns away unused entries.
    if ((type != 1 && type != 2 && type != 5) || nameLength < 4 || nameLength > 64 ||
        nameLength % 2 != 0 || u16(record, nameLength - 2) != 0)
        return false;
    entry.name.clear();
    for (std::size_t i = 0; i + 2 < nameLength; i += 2) {
        const std::uint16_t c = u16(record, i);
        if (c == 0)
            return false;
        // Names become one byte per character: control characters are kept, while 0x7F and above
        // turn into '?'. Names that differ only in such letters therefore compare equal.
        entry.name.push_back(c >= 0x20 && c < 0x7F ? char(c) : c < 0x20 ? char(c) : '?');
    }
    entry.type = type;
    entry.start = u32(record, 116);
    entry.size = u64(record, 120);
    return true;
}

}  // namespace

CompoundFile::CompoundFile(std::string_view image, std::int64_t headerAt, unsigned sectorSize)
    : image_(image), headerAt_(headerAt), sectorSize_(sectorSize) {
    // A valid header replaces the sector size the caller gave; without one, the caller's size
    // stays and fat_ is left empty, so readChain can only go from sector to sector in order.
    readHeader();
    if (headerValid_)
        readFat();
    readDirectory();
    searchDirectory();
    // Entries from the directory chain come before those found by searching, so the file's own
    // root is preferred.
    if (const auto root = std::find_if(entries_.begin(), entries_.end(),
                                       [](const CompoundEntry& e) { return e.type == 5; });
        root != entries_.end()) {
        // Must come before a small stream is read: readChain takes mini sectors from miniStream_
        // and bounds their sizes by it.
        miniStream_ = readChain(root->start, root->size, fat_, false).bytes;
        miniStart_ = root->start;
    }
    if (headerValid_ && miniFatStart_ <= MaxRegularSector) {
        const CompoundStream table =
            readChain(miniFatStart_, std::uint64_t(fat_.size()) * 4, fat_, false);
        for (std::size_t at = 0; at + 4 <= table.bytes.size(); at += 4)
            miniFat_.push_back(u32(table.bytes, at));
    }
}

void CompoundFile::readHeader() {
    if (headerAt_ < 0 || std::uint64_t(headerAt_) >= image_.size())
        return;
    const auto header = parseHeader(image_.substr(std::size_t(headerAt_)));
    if (!header)
        return;
    headerValid_ = true;
    sectorSize_ = header->sectorSize;
    directoryStart_ = header->directoryStart;
    miniFatStart_ = header->miniFatStart;
    miniCutoff_ = header->miniCutoff;
}

void CompoundFile::readFat() {
    // Parsing succeeds again here, because this runs only after readHeader accepted the same
    // bytes.
    const auto header = parseHeader(image_.substr(std::size_t(headerAt_)));
    std::vector<std::uint32_t> list = fatSectorList(image_, headerAt_, *header, nullptr);
    // Entries for sectors beyond the image tell nothing: a damaged count
    // must not make room for them.
    const std::size_t perSector = sectorSize_ / 4;
    // An image of 1 MiB with 512-byte sectors keeps at most (2048 + 1) / 128 + 1 = 17 FAT sectors.
    list.resize(std::min(list.size(), (image_.size() / sectorSize_ + 1) / perSector + 1));
    fat_.reserve(list.size() * perSector);
    std::vector<bool> seen(image_.size() / sectorSize_ + 2);
    for (const std::uint32_t index : list) {
        std::string_view data = index <= MaxRegularSector ? sector(index) : std::string_view();
        // A FAT sector of zeros would chain every sector to sector 0, and one
        // named twice (by a damaged DIFAT) holds another part's entries:
        // both are lost ones.
        const bool twice = index < seen.size() && seen[index];
        if (index < seen.size())
            seen[index] = true;
        if (twice || data.find_first_not_of('\0') == std::string_view::npos)
            data = {};
        // A lost FAT sector still adds its full number of entries, all free. An entry's position
        // is its sector number, so leaving them out would shift the links of every later sector.
        for (std::size_t i = 0; i < perSector; ++i)
            fat_.push_back(4 * i + 4 <= data.size() ? u32(data, 4 * i) : FreeSector);
    }
}

std::string_view CompoundFile::sector(std::uint32_t index) const {
    // Sector 0 begins one sector after the header. The sum is signed because headerAt_ may be
    // negative, when the header lay before the image; sectors inside the image can still be
    // reached then.
    const std::int64_t at = headerAt_ + (std::int64_t(index) + 1) * sectorSize_;
    if (at < 0 || std::uint64_t(at) >= image_.size())
        return {};
    // A sector that the image's end cuts off comes back shorter than sectorSize_; callers must
    // check the length.
    return image_.substr(std::size_t(at), sectorSize_);
}

CompoundStream CompoundFile::readChain(std::uint32_t start, std::uint64_t size,
                                       const std::vector<std::uint32_t>& table, bool mini) const {
    CompoundStream stream;
    const unsigned unit = mini ? MiniSectorSize : sectorSize_;
    // A stream is never larger than what holds it: a damaged size must not
    // make room for more.
    const std::uint64_t bound = mini ? miniStream_.size() : image_.size() + sectorSize_;
    if (size > bound) {
        size = bound;
        stream.whole = false;
    }
    stream.bytes.reserve(std::size_t(size));
    std::vector<bool> visited(table.size());
    std::uint32_t current = start;
    // The size, not the end of the chain, decides how many sectors are read; a size of 0 gives an
    // empty, whole stream.
    const std::uint64_t count = (size + unit - 1) / unit;
    for (std::uint64_t k = 0; k < count; ++k) {
        std::string_view data;
        if (current <= MaxRegularSector) {
            if (mini) {
                const std::uint64_t at = std::uint64_t(current) * unit;
                if (at < miniStream_.size())
                    data = std::string_view(miniStream_).substr(std::size_t(at), unit);
            } else {
                data = sector(current);
            }
        }
        stream.bytes.append(data);
        if (data.size() < unit) {
            // Zeros stand in for what is lost, so that the bytes after the gap keep their offsets
            // in the stream.
            stream.bytes.append(unit - data.size(), '\0');
            stream.whole = false;
        }
        if (current < visited.size())
            visited[current] = true;
        std::uint32_t next = current < table.size() ? table[current] : FreeSector;
        const std::uint64_t sectors = mini ? miniStream_.size() / unit : image_.size() / unit + 1;
        // A link is broken if it is no regular sector, lies past the holder's end or leads back to
        // a sector already read. The last sector's link is not tested, as nothing is read after
        // it. With sectors 5 and 6 linked, 6 marked free and three sectors due, 7 is read next.
        if (k + 1 < count && (next > MaxRegularSector || next >= sectors ||
                              (next < visited.size() && visited[next]))) {
            next = current + 1;  // broken: streams are mostly laid out in order
            stream.whole = false;
        }
        current = next;
    }
    stream.bytes.resize(std::size_t(size));
    return stream;
}

void CompoundFile::readDirectory() {
    if (!headerValid_)
        return;
    std::vector<bool> visited(fat_.size());
    directoryWhole_ = true;
    std::uint32_t current = directoryStart_;
    for (std::size_t n = 0; n < MaxDirectorySectors && current <= MaxRegularSector; ++n) {
        const std::string_view data = sector(current);
        // Entries are taken before the sector's link is checked, so a sector that the FAT no
        // longer covers still yields its own.
        for (std::size_t at = 0; at + EntrySize <= data.size(); at += EntrySize) {
            CompoundEntry entry;
            if (readEntry(data.substr(at, EntrySize), entry)) {
                if (sectorSize_ == 512)
                    entry.size &= 0xFFFFFFFF;  // version 3 leaves the high half undefined
                entries_.push_back(entry);
            }
        }
        // Catches a chain that leaves the FAT or runs in a circle.
        if (current >= fat_.size() || visited[current]) {
            directoryWhole_ = false;
            break;
        }
        visited[current] = true;
        current = fat_[current];
    }
    // Only a chain that ends with the proper mark counts as whole; a free entry or the sector
    // bound does not.
    if (current != EndOfChain)
        directoryWhole_ = false;
}

void CompoundFile::searchDirectory() {
    // Runs even after a sound directory was read, to recover entries whose directory sectors were
    // lost. The image may hold entries of other files too, so a name already known keeps its first
    // entry.
    for (auto& found : searchDirectoryEntries(image_)) {
        if (sectorSize_ == 512)
            found.second.size &= 0xFFFFFFFF;
        if (!find(found.second.name))
            entries_.push_back(found.second);
    }
}

std::optional<CompoundEntry> CompoundFile::find(std::string_view name) const {
    // The match is exact, case included, and the first entry of a name wins.
    for (const auto& entry : entries_) {
        if (entry.name == name)
            return entry;
    }
    return std::nullopt;
}

CompoundStream CompoundFile::read(const CompoundEntry& entry) const {
    // With a cutoff of 4096, a stream of 4095 bytes lies in mini sectors and one of 4096 in
    // regular ones. The root is exempt whatever its size, since it is what holds the mini sectors.
    if (entry.type != 5 && entry.size < miniCutoff_)
        return readChain(entry.start, entry.size, miniFat_, true);
    return readChain(entry.start, entry.size, fat_, false);
}

std::optional<std::uint64_t> CompoundFile::offsetOf(const CompoundEntry& entry) const {
    std::uint32_t sectorIndex = entry.start;
    std::uint64_t within = 0;
    if (entry.type != 5 && entry.size < miniCutoff_) {
        // In the mini stream: follow the root's chain to the sector that
        // holds the stream's first mini sector.
        if (!miniStart_)
            return std::nullopt;
        const std::uint64_t miniAt = std::uint64_t(entry.start) * MiniSectorSize;
        sectorIndex = *miniStart_;
        // Mini sector 10 starts at byte 640 of the mini stream: with 512-byte sectors that is one
        // link along the root's chain and 128 bytes into that sector. Unlike readChain, a broken
        // link gives no answer here rather than a guess.
        for (std::uint64_t k = 0; k < miniAt / sectorSize_; ++k) {
            if (sectorIndex >= fat_.size() || fat_[sectorIndex] > MaxRegularSector)
                return std::nullopt;
            sectorIndex = fat_[sectorIndex];
        }
        within = miniAt % sectorSize_;
    }
    const std::int64_t at =
        headerAt_ + (std::int64_t(sectorIndex) + 1) * sectorSize_ + std::int64_t(within);
    if (at < 0 || std::uint64_t(at) >= image_.size())
        return std::nullopt;
    return std::uint64_t(at);
}

std::optional<std::uint64_t> CompoundFile::extent(std::string_view image, std::uint64_t* needed) {
    *needed = 512;
    // needed is written without a test and must not be null. After a failure it tells the caller
    // how large an image to try next; 0 means that more data will not help.
    if (image.size() < 512)
        return std::nullopt;
    const auto header = parseHeader(image);
    *needed = 0;
    if (!header)
        return std::nullopt;
    const unsigned size = header->sectorSize;
    // Rises to cover the FAT and DIFAT sectors known so far. A larger image may reveal further
    // ones, so the caller may have to ask more than once.
    std::uint64_t neededEnd = size;
    const std::vector<std::uint32_t> list = fatSectorList(image, 0, *header, &neededEnd);
    std::uint64_t end = size;
    for (const std::uint32_t index : list) {
        if (index > MaxRegularSector)
            return std::nullopt;  // a FAT that does not say where it is
        neededEnd = std::max(neededEnd, (std::uint64_t(index) + 2) * size);
    }
    if (neededEnd > image.size()) {
        *needed = neededEnd;
        return std::nullopt;
    }
    for (std::size_t n = 0; n < list.size(); ++n) {
        const std::string_view data = image.substr((std::uint64_t(list[n]) + 1) * size, size);
        for (std::size_t i = 0; i < size / 4; ++i) {
            // The last entry in use marks the file's end. In FAT sector 1 of a file with 512-byte
            // sectors, entry 5 stands for sector 133, which ends at (133 + 2) * 512 = 69120. The
            // result may lie beyond the image.
            if (u32(data, 4 * i) != FreeSector)
                end = std::max(end, (std::uint64_t(n) * (size / 4) + i + 2) * size);
        }
    }
    return std::max(end, neededEnd);
}

std::vector<std::pair<std::uint64_t, CompoundEntry>> searchDirectoryEntries(
    std::string_view image) {
    std::vector<std::pair<std::uint64_t, CompoundEntry>> found;
    // Only offsets that are multiples of 128 from the image's start are tried, so the image must
    // begin in step with the file's entries.
    for (std::size_t at = 0; at + EntrySize <= image.size(); at += EntrySize) {
        // Cheap tests first: the second byte of a name's first letter is 0.
        if (image[at + 1] != 0 || image[at] == 0)
            continue;
        CompoundEntry entry;
        // Past 4096 finds the scan runs on but adds nothing, which bounds the memory a large image
        // can claim.
        if (readEntry(image.substr(at, EntrySize), entry) && found.size() < 4096)
            found.emplace_back(at, entry);
    }
    return found;
}

}  // namespace glimwick::recovery
