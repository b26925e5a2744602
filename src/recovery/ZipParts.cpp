#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>

#include "recovery/DamagedInflater.h"
#include "recovery/PartReport.h"
#include "recovery/Parts.h"
#include "recovery/Scanner.h"

namespace glimwick::recovery {
namespace {

constexpr unsigned kStored = 0;
constexpr unsigned kDeflated = 8;
constexpr unsigned kEncrypted = 1;
constexpr unsigned kDescriptor = 8;  // flag: sizes follow the data
constexpr std::size_t kLocalHeader = 30;
constexpr std::size_t kCentralHeader = 46;
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kMaxName = 4096;

bool startsWith(std::string_view data, std::string_view prefix) {
    return data.substr(0, prefix.size()) == prefix;
}

bool isZipSignature(std::string_view data, std::size_t at) {
    if (at + 4 > data.size() || data[at] != 'P' || data[at + 1] != 'K')
        return false;
    const char a = data[at + 2], b = data[at + 3];
    return (a == 1 && b == 2) || (a == 3 && b == 4) || (a == 5 && b == 6) || (a == 7 && b == 8) ||
           (a == 6 && (b == 6 || b == 7));
}

// Where the next zip record starts in data, or npos.
std::size_t findZipSignature(std::string_view data) {
    for (std::size_t at = data.find('P'); at != std::string_view::npos;
         at = data.find('P', at + 1)) {
        if (isZipSignature(data, at))
            return at;
    }
    return std::string_view::npos;
}

bool plausibleName(std::string_view name) {
    if (name.empty() || name.size() > kMaxName)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Whether data starts with a local header that can be read as one: whole,
// of a sane version and method, with a plausible name.
bool plausibleLocalHeader(std::string_view data) {
    if (data.size() < kLocalHeader)
        return false;
    const unsigned version = le16(data, 4) & 0xFF, method = le16(data, 8);
    const std::size_t nameLength = le16(data, 26);
    return version <= 100 && method <= 99 && kLocalHeader + nameLength <= data.size() &&
           plausibleName(data.substr(kLocalHeader, nameLength));
}

// Whether data starts with a central directory header with a plausible name.
bool plausibleCentralHeader(std::string_view data) {
    return data.size() >= kCentralHeader &&
           plausibleName(data.substr(kCentralHeader, le16(data, 28)));
}

// Where the next entry's local header or the central directory starts in
// data, or npos: the records a damaged stream must not go on into, whose
// sizes came only after its data or were damaged. A signature too close to
// the end of data to tell whether it starts one is returned as well, with
// `sure` false.
std::size_t nextRecord(std::string_view data, bool& sure) {
    for (std::size_t at = data.find("PK"); at != std::string_view::npos;
         at = data.find("PK", at + 1)) {
        const char kind = at + 3 < data.size() ? data[at + 2] : 0;
        // A descriptor belongs to the data before it; the directory's end
        // comes after its headers.
        if (!isZipSignature(data, at) || (kind != 3 && kind != 1))
            continue;
        const std::string_view record = data.substr(at);
        if (record.size() < kCentralHeader ||
            record.size() <
                (kind == 3 ? kLocalHeader + le16(record, 26) : kCentralHeader + le16(record, 28))) {
            sure = false;
            return at;
        }
        if (kind == 3 ? plausibleLocalHeader(record) : plausibleCentralHeader(record)) {
            sure = true;
            return at;
        }
    }
    return std::string_view::npos;
}

// Sizes from a zip64 extra field, where the header's own fields are full.
void readZip64(std::string_view extra, bool wantUncompressed, std::uint64_t& compressed,
               std::uint64_t* localOffset) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const unsigned id = le16(extra, at), size = le16(extra, at + 2);
        if (at + 4 + size > extra.size())
            return;
        if (id == 1) {
            std::size_t field = at + 4;
            const std::size_t end = at + 4 + size;
            if (wantUncompressed && field + 8 <= end)
                field += 8;
            if (compressed == 0xFFFFFFFF && field + 8 <= end) {
                compressed = le64(extra, field);
                field += 8;
            }
            if (localOffset && *localOffset == 0xFFFFFFFF && field + 8 <= end)
                *localOffset = le64(extra, field);
            return;
        }
        at += 4 + size;
    }
}

// Claims a few bytes of structure that hold no text.
class StructurePart : public Part {
public:
    StructurePart(std::size_t size, std::uint64_t offset, const char* kind) : left_(size) {
        report.offset = offset;
        report.kind = kind;
        listed = false;
    }
    std::size_t take(std::string_view data, bool) override {
        const std::size_t n = std::min(left_, data.size());
        left_ -= n;
        report.bytesRead += n;
        if (left_ == 0 || n < data.size())
            left_ = 0;
        return n;
    }
    bool done() const override { return left_ == 0; }
    void finish() override { left_ = 0; }

private:
    std::size_t left_;
};

// One entry from its local header on: the header, the data (stored, or
// deflated through the damaged inflater), and the data descriptor.
class ZipEntryPart : public Part {
public:
    ZipEntryPart(Scanner& scanner, std::uint64_t offset, std::size_t headerSize, std::string name,
                 unsigned method, unsigned flags, std::uint64_t compressedSize, bool zip64,
                 std::uint32_t crc, std::uint64_t size)
        : recovery_(scanner.recovery()),
          header_(headerSize),
          method_(method),
          flags_(flags),
          zip64_(zip64),
          content_(recovery_, contentFor(recovery_, name, scanner.depth() + 1)) {
        report.offset = offset;
        report.depth = scanner.depth();
        report.kind = "zip entry";
        report.name = std::move(name);
        // With a descriptor the header's sizes are zero or wrong: the
        // stream's own end, or the descriptor, tells where the data stops.
        sizeKnown_ = !(flags & kDescriptor) || (method != kStored && method != kDeflated);
        if ((flags & kDescriptor) && compressedSize != 0 && method != kStored)
            sizeKnown_ = false;
        left_ = compressedSize;
        if (flags & kEncrypted) {
            stage_ = sizeKnown_ ? Stage::SkipKnown : Stage::SkipToSignature;
            report.note = "encrypted: not decoded";
        } else if (method == kDeflated) {
            InflateLimits limits;
            limits.maxOutput = recovery_.limits.maxPartOutput;
            inflater_ = std::make_unique<DamagedInflater>(content_, limits);
            // The entry's checksum (in the header, or in the descriptor
            // after the data) tells a flipped bit in the data.
            inflater_->holdForChecksum();
            // Its local header declares the data a deflate stream: damage
            // is searched past however early it comes (a short chapter
            // may show it within its first hundred bytes).
            inflater_->declaredStream();
            if (sizeKnown_ && !(flags & kDescriptor) && !zip64) {
                checksum_ = StreamChecksum{crc, size, compressedSize};
                inflater_->expectSize(size);
            } else {
                inflater_->expectSizeAfter(zipDescriptorSize);
            }
        } else if (method != kStored) {
            stage_ = sizeKnown_ ? Stage::SkipKnown : Stage::SkipToSignature;
            report.note = "compression method " + std::to_string(method) + ": not decoded";
        }
        if (scanner.zip().locals.size() < ZipBook::MaxEntries)
            scanner.zip().locals.push_back({offset, report.name});
    }

    std::size_t take(std::string_view data, bool atEnd) override {
        std::size_t used = 0;
        if (header_ > 0) {
            used = std::min(header_, data.size());
            header_ -= used;
        }
        while (stage_ != Stage::Done) {
            const std::string_view rest = data.substr(used);
            const std::size_t before = used;
            const Stage stageBefore = stage_;
            switch (stage_) {
                case Stage::Data:
                    used += method_ == kDeflated ? inflate(rest, atEnd) : copyStored(rest, atEnd);
                    break;
                case Stage::Descriptor:
                    used += descriptor(rest, atEnd);
                    break;
                case Stage::SkipKnown: {
                    // Up to the header's size, or to a record that starts
                    // sooner, where the size was damaged.
                    const std::string_view known =
                        rest.substr(0, std::size_t(std::min<std::uint64_t>(left_, rest.size())));
                    bool sure = false;
                    const std::size_t next = nextRecord(known, sure);
                    const std::size_t n =
                        next != std::string_view::npos && sure ? next : known.size();
                    if (inflater_)
                        inflater_->keepAfterEnd(rest.substr(0, n));
                    left_ -= n;
                    used += n;
                    if (left_ == 0 || n < known.size() || atEnd)
                        stage_ = Stage::Done;
                    break;
                }
                case Stage::SkipToSignature: {
                    const std::size_t at = findZipSignature(rest);
                    const std::size_t skipped =
                        at != std::string_view::npos ? at
                        : atEnd                      ? rest.size()
                                : rest.size() - std::min<std::size_t>(3, rest.size());
                    if (inflater_)
                        inflater_->keepAfterEnd(rest.substr(0, skipped));
                    used += skipped;
                    if (at != std::string_view::npos || atEnd) {
                        // The data's own descriptor, where the data stops.
                        const bool descriptor =
                            at != std::string_view::npos && rest.substr(at, 4) == "PK\7\10";
                        stage_ = descriptor && inflater_ ? Stage::Descriptor : Stage::Done;
                    }
                    break;
                }
                case Stage::Done:
                    break;
            }
            if (used == before && stage_ == stageBefore) {
                if (atEnd)
                    stage_ = Stage::Done;
                break;
            }
        }
        report.bytesRead += used;
        return used;
    }

    bool done() const override { return stage_ == Stage::Done; }

    void finish() override {
        if (inflater_) {
            inflater_->finish();
            if (!checksum_)
                checksum_ = descriptorWithin(inflater_->held());
            inflater_->settle(checksum_);
            damaged_ = !inflater_->whole() || inflater_->checksumFailed();
        }
        if (!ended_) {
            ended_ = true;
            content_.end(damaged_);
        }
        stage_ = Stage::Done;
        report.bytesProduced = content_.produced();
        if (inflater_) {
            report.damage = inflater_->damage();
            if (inflater_->capped() || content_.capped())
                report.note = capNote(recovery_);
            else if (inflater_->checksumFailed())
                report.note = kChecksumMismatch;
        } else if (content_.capped()) {
            report.note = capNote(recovery_);
        }
        report.whole = !damaged_ && !content_.capped() && report.note.empty();
    }

    static std::string capNote(const Recovery& r) {
        return "output capped at " + std::to_string(r.limits.maxPartOutput >> 20) +
               " MiB a part, " + std::to_string(r.limits.maxDecodedOutput >> 20) + " MiB an input";
    }

private:
    enum class Stage { Data, Descriptor, SkipKnown, SkipToSignature, Done };

    std::size_t inflate(std::string_view rest, bool atEnd) {
        std::string_view piece = rest;
        bool dataStops = atEnd;
        if (sizeKnown_) {
            piece = rest.substr(0, std::size_t(std::min<std::uint64_t>(left_, rest.size())));
        } else {
            // The stream's own end tells where the data stops, and the
            // next record bounds it.
            bool sure = false;
            const std::size_t next = nextRecord(rest, sure);
            if (next != std::string_view::npos)
                piece = rest.substr(0, next);
            else if (!atEnd)
                piece = rest.substr(0, rest.size() - std::min<std::size_t>(3, rest.size()));
            dataStops = dataStops || (next != std::string_view::npos && sure);
        }
        std::size_t n = inflater_->feed(piece);
        if (sizeKnown_ && left_ == n && !inflater_->ended()) {
            // The header's size reached, the stream not ended: unless a
            // record follows, the size was damaged, and the stream goes on.
            if (!declaredEndHolds(rest.substr(n))) {
                doubtHeaderSizes();
                return n + inflate(rest.substr(n), atEnd);
            }
            dataStops = true;
        }
        // The inflater may wait for more input before it settles the last
        // block: where the data stops, it is told so.
        if (!inflater_->ended() && dataStops)
            inflater_->finish();
        // What lay past the stream's end is the records after it (the
        // descriptor, the next entries), which the scan must see.
        n -= std::size_t(std::min<std::uint64_t>(n, inflater_->takenPastEnd()));
        if (sizeKnown_)
            left_ -= n;
        if (inflater_->ended()) {
            damaged_ = !inflater_->whole();
            if (sizeKnown_ && left_ > 0)
                stage_ = Stage::SkipKnown;
            else if (damaged_ && !sizeKnown_)
                stage_ = Stage::SkipToSignature;
            else
                stage_ = (flags_ & kDescriptor) ? Stage::Descriptor : Stage::Done;
        }
        return n;
    }

    // Whether the bytes after the data, as the header's size puts them,
    // read as what follows an entry's data: a record, or a descriptor
    // without its signature before one.
    static bool declaredEndHolds(std::string_view after) {
        return after.size() < 4 || isZipSignature(after, 0) || isZipSignature(after, 12) ||
               isZipSignature(after, 20);
    }

    // The header's sizes proved wrong (a deflated entry of no bytes, or a
    // stream that goes on past them): its checksum is not trusted either,
    // and the data is read as if its sizes came after it.
    void doubtHeaderSizes() {
        sizeKnown_ = false;
        checksum_.reset();
    }

    std::size_t copyStored(std::string_view rest, bool atEnd) {
        if (sizeKnown_) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left_, rest.size()));
            content_.bytes(rest.substr(0, n));
            left_ -= n;
            if (left_ == 0)
                stage_ = (flags_ & kDescriptor) ? Stage::Descriptor : Stage::Done;
            else if (atEnd)
                cutShort();
            return n;
        }
        // Size unknown: the data ends where a descriptor that counts exactly
        // the bytes so far stands, with or without its signature.
        for (std::size_t at = rest.find("PK"); at != std::string_view::npos;
             at = rest.find("PK", at + 1)) {
            if (at + 16 <= rest.size() && rest.substr(at, 4) == std::string_view("PK\7\10", 4) &&
                le32(rest, at + 8) == stored_ + at && le32(rest, at + 12) == stored_ + at) {
                content_.bytes(rest.substr(0, at));
                stage_ = Stage::Descriptor;
                return at;
            }
            if (at >= 12 && isZipSignature(rest, at) && le32(rest, at - 8) == stored_ + at - 12 &&
                le32(rest, at - 4) == stored_ + at - 12) {
                content_.bytes(rest.substr(0, at - 12));
                stage_ = Stage::Descriptor;
                return at - 12;
            }
        }
        if (atEnd) {
            content_.bytes(rest);
            cutShort();
            return rest.size();
        }
        const std::size_t n = rest.size() > 24 ? rest.size() - 24 : 0;
        content_.bytes(rest.substr(0, n));
        stored_ += n;
        return n;
    }

    std::size_t descriptor(std::string_view rest, bool) {
        stage_ = Stage::Done;
        if (startsWith(rest, std::string_view("PK\7\10", 4))) {
            const std::size_t size =
                zip64_ || (!isZipSignature(rest, 16) && isZipSignature(rest, 24)) ? 24 : 16;
            readDescriptor(rest.substr(4), size == 24);
            return std::min(size, rest.size());
        }
        if (isZipSignature(rest, 12)) {
            readDescriptor(rest, false);
            return 12;
        }
        if (isZipSignature(rest, 20)) {
            readDescriptor(rest, true);
            return 20;
        }
        // Its signature damaged: known by the compressed size it holds,
        // that of the stream just decoded.
        if (inflater_ && rest.size() >= 16 && le32(rest, 8) == inflater_->usedEnd()) {
            readDescriptor(rest.substr(4), false);
            return 16;
        }
        return 0;
    }

    // Decoding a damaged stream may run past its end, over the descriptor:
    // one that counts exactly the bytes before it is this entry's.
    static std::optional<StreamChecksum> descriptorWithin(std::string_view data) {
        const auto countsBytesBefore = [&](std::size_t at) {
            return at + 16 <= data.size() && le32(data, at + 8) == at;
        };
        std::size_t at = data.find("PK\7\10");
        while (at != std::string_view::npos && !countsBytesBefore(at))
            at = data.find("PK\7\10", at + 1);
        // With its signature damaged, it is known by the count it holds.
        for (std::size_t k = 1; at == std::string_view::npos && k + 16 <= data.size(); ++k) {
            if (countsBytesBefore(k))
                at = k;
        }
        if (at == std::string_view::npos)
            return std::nullopt;
        return StreamChecksum{le32(data, at + 4), le32(data, at + 12), at};
    }

    // CRC-32, compressed size, size.
    void readDescriptor(std::string_view d, bool wide) {
        if (d.size() < (wide ? 20u : 12u) || checksum_)
            return;
        StreamChecksum c;
        c.crc32 = le32(d, 0);
        c.compressedSize = wide ? le32(d, 4) | std::uint64_t(le32(d, 8)) << 32 : le32(d, 4);
        c.size = wide ? le32(d, 12) | std::uint64_t(le32(d, 16)) << 32 : le32(d, 8);
        checksum_ = c;
    }

    void cutShort() {
        damaged_ = true;
        stage_ = Stage::Done;
    }

    Recovery& recovery_;
    std::size_t header_;
    unsigned method_;
    unsigned flags_;
    bool zip64_;
    CountedContent content_;
    std::unique_ptr<DamagedInflater> inflater_;
    std::optional<StreamChecksum> checksum_;
    Stage stage_ = Stage::Data;
    bool sizeKnown_ = true;
    std::uint64_t left_ = 0;
    std::uint64_t stored_ = 0;  // stored bytes passed on, when the size is unknown
    bool damaged_ = false;
    bool ended_ = false;
};

// The central directory and its end records: the entries it names are
// noted, for those whose local headers were not seen.
class DirectoryPart : public Part {
public:
    DirectoryPart(Scanner& scanner, std::uint64_t offset) : scanner_(scanner) {
        report.offset = offset;
        report.depth = scanner.depth();
        report.kind = "zip directory";
        ZipBook& book = scanner.zip();
        if (book.central.empty()) {
            book.directoryAt = offset;
            book.haveEnd = false;
        }
    }

    std::size_t take(std::string_view data, bool atEnd) override {
        std::size_t used = 0;
        while (!done_) {
            const std::size_t n = record(data.substr(used), atEnd);
            if (n == 0) {
                done_ = done_ || atEnd || data.size() - used >= Scanner::LookAhead;
                break;
            }
            used += n;
        }
        report.bytesRead += used;
        return used;
    }

    bool done() const override { return done_; }

    void finish() override {
        done_ = true;
        report.note = std::to_string(entries_) + " entries";
        scanner_.recoverLostEntries();
    }

private:
    // The length of the record at the start of rest, 0 when none is whole there.
    std::size_t record(std::string_view rest, bool atEnd) {
        if (rest.size() < 4 || rest[0] != 'P' || rest[1] != 'K') {
            done_ = rest.size() >= 4 || atEnd;
            return 0;
        }
        const char a = rest[2], b = rest[3];
        std::size_t size = 0;
        if (a == 1 && b == 2 && rest.size() >= kCentralHeader) {
            size = kCentralHeader + le16(rest, 28) + le16(rest, 30) + le16(rest, 32);
            if (size <= rest.size())
                note(rest);
        } else if (a == 6 && b == 6 && rest.size() >= 12) {
            size = std::size_t(std::min<std::uint64_t>(12 + le64(rest, 4), Scanner::LookAhead));
        } else if (a == 6 && b == 7) {
            size = 20;
        } else if (a == 5 && b == 6 && rest.size() >= kEndRecord) {
            size = kEndRecord + le16(rest, 20);
            scanner_.zip().haveEnd = true;
            scanner_.zip().directoryOffset = le32(rest, 16);
            done_ = true;
        } else {
            done_ = true;
            return 0;
        }
        if (size == 0 || size > rest.size()) {
            done_ = true;
            return atEnd ? rest.size() : 0;
        }
        return size;
    }

    void note(std::string_view r) {
        ++entries_;
        ZipBook& book = scanner_.zip();
        const std::size_t nameLength = le16(r, 28), extraLength = le16(r, 30);
        CentralEntry entry;
        entry.name.assign(r.substr(kCentralHeader, nameLength));
        entry.flags = le16(r, 8);
        entry.method = le16(r, 10);
        entry.compressedSize = le32(r, 20);
        entry.localOffset = le32(r, 42);
        readZip64(r.substr(kCentralHeader + nameLength, extraLength), le32(r, 24) == 0xFFFFFFFF,
                  entry.compressedSize, &entry.localOffset);
        if (book.central.size() < ZipBook::MaxEntries && plausibleName(entry.name))
            book.central.push_back(std::move(entry));
    }

    Scanner& scanner_;
    bool done_ = false;
    std::size_t entries_ = 0;
};

std::unique_ptr<Part> openLocalHeader(Scanner& scanner, std::string_view data,
                                      std::uint64_t offset) {
    if (!plausibleLocalHeader(data))
        return nullptr;
    const unsigned flags = le16(data, 6), method = le16(data, 8);
    const std::size_t nameLength = le16(data, 26), extraLength = le16(data, 28);
    const std::size_t headerSize = kLocalHeader + nameLength + extraLength;
    if (headerSize > data.size())
        return nullptr;
    const std::string_view name = data.substr(kLocalHeader, nameLength);
    std::uint64_t compressed = le32(data, 18);
    const bool zip64 = compressed == 0xFFFFFFFF || le32(data, 22) == 0xFFFFFFFF;
    readZip64(data.substr(kLocalHeader + nameLength, extraLength), le32(data, 22) == 0xFFFFFFFF,
              compressed, nullptr);
    return std::make_unique<ZipEntryPart>(scanner, offset, headerSize, std::string(name), method,
                                          flags, compressed, zip64, le32(data, 14), le32(data, 22));
}

}  // namespace

std::optional<std::uint64_t> zipDescriptorSize(std::uint64_t length, std::string_view after) {
    const std::size_t at = startsWith(after, std::string_view("PK\7\10", 4)) ? 4 : 0;
    if (after.size() < 16 || le32(after, at + 4) != length)
        return std::nullopt;
    return le32(after, at + 8);
}

std::unique_ptr<Part> openZipRecord(Scanner& scanner, std::string_view data, std::uint64_t offset) {
    if (!isZipSignature(data, 0))
        return nullptr;
    switch (data[2]) {
        case 3:
            return openLocalHeader(scanner, data, offset);
        case 7:
            return std::make_unique<StructurePart>(16, offset, "zip descriptor");
        default:
            if (data[2] == 1 && !plausibleCentralHeader(data))
                return nullptr;
            return std::make_unique<DirectoryPart>(scanner, offset);
    }
}

// Entries found through the directory --------------------------------------

namespace {

class LookBackEntry {
public:
    LookBackEntry(Scanner& scanner, const LookBack& lookBack)
        : scanner_(scanner), lookBack_(lookBack) {}

    // headerAt is negative when the header lay before the stream's first byte.
    void decode(const CentralEntry& entry, std::int64_t headerAt, std::uint64_t limit) {
        Recovery& recovery = scanner_.recovery();
        PartReport report;
        report.offset = std::uint64_t(std::max<std::int64_t>(headerAt, 0));
        report.depth = scanner_.depth();
        report.kind = "zip entry";
        report.name = entry.name;
        report.whole = false;
        report.note = "local header lost: found through the central directory";
        const std::int64_t dataAtSigned = headerAt + std::int64_t(kLocalHeader + entry.name.size());
        std::uint64_t dataAt = std::uint64_t(std::max<std::int64_t>(dataAtSigned, 0));
        const std::string header =
            headerAt >= 0 ? lookBack_.copy(std::uint64_t(headerAt), kLocalHeader) : std::string();
        if (header.size() == kLocalHeader && header.compare(0, 4, "PK\3\4") == 0) {
            dataAt = std::uint64_t(headerAt) + kLocalHeader + le16(header, 26) + le16(header, 28);
            report.note = "local header damaged: found through the central directory";
        }
        const std::int64_t endSigned = entry.compressedSize
                                           ? dataAtSigned + std::int64_t(entry.compressedSize)
                                           : std::int64_t(limit);
        std::uint64_t end = std::uint64_t(std::max<std::int64_t>(endSigned, 0));
        end = std::min(end, limit);
        if (dataAtSigned < 0)
            report.note += "; it began before the input";
        if (entry.method != kStored && entry.method != kDeflated) {
            report.note += "; compression method not decoded";
            recovery.reportPart(report);
            return;
        }
        if (end <= lookBack_.begin() || end <= dataAt) {
            report.note += "; its data is no longer held";
            recovery.reportPart(report);
            return;
        }
        CountedContent content(recovery, contentFor(recovery, entry.name, scanner_.depth() + 1));
        const bool headLost = dataAtSigned < 0 || dataAt < lookBack_.begin();
        std::uint64_t from = std::max(dataAt, lookBack_.begin());
        if (entry.method == kStored) {
            lookBack_.read(from, end, [&](std::string_view piece) { content.bytes(piece); });
            content.end(headLost);
        } else {
            InflateLimits limits;
            limits.maxOutput = recovery.limits.maxPartOutput;
            unsigned firstBit = 0;
            if (headLost) {
                const auto bit = findBlockStart(lookBack_.copy(
                    from, std::size_t(std::min<std::uint64_t>(end - from, 1 << 20))));
                if (!bit) {
                    report.note += "; its beginning is lost and no block start was found";
                    content.end(true);
                    recovery.reportPart(report);
                    return;
                }
                from += *bit / 8;
                firstBit = unsigned(*bit % 8);
            } else {
                // The header may carry an extra field the directory does not
                // show: take the start that decodes.
                std::uint64_t at = dataAt;
                for (std::uint64_t probe = dataAt; probe < dataAt + 64 && probe < end; ++probe) {
                    if (inflatesCleanly(lookBack_.copy(probe, 4096), 4096)) {
                        at = probe;
                        break;
                    }
                }
                from = at;
            }
            DamagedInflater inflater(content, limits, firstBit, headLost);
            lookBack_.read(from, end, [&](std::string_view piece) {
                if (!inflater.ended())
                    inflater.feed(piece);
            });
            inflater.finish();
            content.end(!inflater.whole());
            report.damage = inflater.damage();
            report.whole = inflater.whole() && !headLost;
        }
        report.bytesRead = end - from;
        report.bytesProduced = content.produced();
        recovery.reportPart(report);
    }

private:
    Scanner& scanner_;
    const LookBack& lookBack_;
};

}  // namespace

void recoverFromDirectory(Scanner& scanner, const LookBack& lookBack) {
    ZipBook& book = scanner.zip();
    std::unordered_set<std::string> seen;
    for (const auto& local : book.locals)
        seen.insert(local.name);
    // Where the archive starts in the stream: from an entry seen at its
    // header, else from the end record, else from the sizes.
    // It may lie before the stream's first byte, when the head is lost.
    bool haveBase = false;
    std::int64_t base = 0;
    for (auto it = book.locals.rbegin(); it != book.locals.rend() && !haveBase; ++it) {
        for (const auto& entry : book.central) {
            if (entry.name == it->name) {
                base = std::int64_t(it->at) - std::int64_t(entry.localOffset);
                haveBase = true;
                break;
            }
        }
    }
    if (!haveBase && book.haveEnd) {
        base = std::int64_t(book.directoryAt) - std::int64_t(book.directoryOffset);
        haveBase = true;
    }
    if (!haveBase) {
        std::uint64_t span = 0;
        for (const auto& entry : book.central)
            span = std::max(
                span, entry.localOffset + kLocalHeader + entry.name.size() + entry.compressedSize);
        base = std::int64_t(book.directoryAt) - std::int64_t(span);
    }
    LookBackEntry decoder(scanner, lookBack);
    for (const auto& entry : book.central) {
        if (seen.count(entry.name) || (entry.flags & kEncrypted))
            continue;
        const std::int64_t headerAt = base + std::int64_t(entry.localOffset);
        if (headerAt >= std::int64_t(book.directoryAt))
            continue;
        decoder.decode(entry, headerAt, book.directoryAt);
    }
    book.central.clear();
    book.locals.clear();
}

}  // namespace glimwick::recovery
