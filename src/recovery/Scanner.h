#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/LookBack.h"
#include "recovery/Recovery.h"
#include "recovery/RunScanner.h"

namespace glimwick::recovery {

// What a zip's central directory says of one entry.
struct CentralEntry {
    std::string name;
    unsigned method = 0;
    unsigned flags = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t localOffset = 0;  // of its local header, from the archive's start
};

// The zip structure seen so far in one scanned stream.
struct ZipBook {
    static constexpr std::size_t MaxEntries = 1 << 16;
    std::vector<CentralEntry> central;  // of the directory being read, not yet acted on
    std::uint64_t directoryAt = 0;      // stream offset of that directory's first record
    bool haveEnd = false;               // its end record was read
    std::uint64_t directoryOffset = 0;  // where the end record says the directory starts
    struct Local {
        std::uint64_t at;
        std::string name;
    };
    std::vector<Local> locals;  // entries decoded from their local headers
};

// Finds the parts a stream of bytes holds, at any offset, and turns each
// into text by what it is; the bytes no part claims go to the run scan. Fed
// block by block, whatever the cut; holds a bounded look-ahead and a bounded
// look-back, so its memory does not grow with the stream. A part's decoded
// bytes may be scanned again by a scanner one level deeper.
class Scanner : public ContentSink {
public:
    // Bytes held past the scan position before anything there is decided:
    // the largest zip header fits.
    static constexpr std::size_t LookAhead = 256 * 1024;

    Scanner(Recovery& recovery, int depth);
    ~Scanner() override;

    void bytes(std::string_view data) override;
    void unknown(std::size_t count) override;
    void end(bool cutShort) override;

    Recovery& recovery() { return recovery_; }
    int depth() const { return depth_; }
    ZipBook& zip() { return zip_; }
    // Decodes the entries the directory names whose local headers were not
    // seen, from the look-back, then forgets the directory.
    void recoverLostEntries();

private:
    // Bytes being scanned: the buffer, or a large block where it lies.
    struct Window {
        std::string_view bytes;
        std::uint64_t offset;  // stream offset of bytes[0]
        std::size_t pos;       // bytes passed
    };
    void process(bool atEnd);
    void process(Window& w, bool atEnd);
    std::size_t findPart(std::string_view avail, std::uint64_t offset, std::size_t limit,
                         bool atEnd);
    std::size_t rtfBodyBefore(std::string_view avail, std::size_t i, std::uint64_t offset);
    void advance(Window& w, std::size_t n);
    void closePart();

    Recovery& recovery_;
    int depth_;
    std::string buffer_;  // bytes not yet passed: buffer_[pos_...]
    std::size_t pos_ = 0;
    std::uint64_t bufferOffset_ = 0;  // stream offset of buffer_[0]
    std::unique_ptr<Part> part_;
    RunScanner runs_;
    LookBack lookBack_;
    ZipBook zip_;
    bool finished_ = false;
    std::uint64_t rtfQuietUntil_ = 0;      // no look for an RTF body before this offset
    std::uint64_t partAt_ = 0;             // where the part under way started
    std::uint64_t passOver_ = UINT64_MAX;  // a candidate whose part took nothing
};

}  // namespace glimwick::recovery
