#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "recovery/ContentSink.h"
#include "recovery/LineSink.h"
#include "recovery/PartReport.h"
#include "recovery/RecoveryLimits.h"

namespace glimwick::recovery {

// What every part of one input shares: where text and reports go, and what
// is left of the input's budget of decoded bytes.
struct Recovery {
    LineSink& lines;
    PartReporter* reporter = nullptr;
    RecoveryLimits limits;
    std::uint64_t decodedLeft = 0;
    bool decodedCapped = false;

    void reportPart(const PartReport& report) {
        if (reporter)
            reporter->part(report);
    }
};

// A part found in a scanned stream, fed the bytes from its own first byte on.
class Part {
public:
    virtual ~Part() = default;
    // Takes a prefix of data. Unless atEnd, data holds at least the
    // scanner's look-ahead, and the part takes something or ends. Returns
    // how many bytes it took; once done() it takes nothing more.
    virtual std::size_t take(std::string_view data, bool atEnd) = 0;
    virtual bool done() const = 0;
    // The stream ended (after a take with atEnd), or the part stops: fills in
    // the report.
    virtual void finish() = 0;

    PartReport report;
    bool listed = true;  // false for bits of structure not worth a line of their own
};

// Where the decoded bytes of a part go, by what the part is: its name when
// it has one, else its first bytes. depth: that of the part.
std::unique_ptr<ContentSink> contentFor(Recovery& recovery, std::string_view name, int depth);

// Counts a part's decoded bytes against the input's budget and the part's
// own cap, and passes them on while both last.
class CountedContent : public ContentSink {
public:
    CountedContent(Recovery& recovery, std::unique_ptr<ContentSink> next)
        : recovery_(recovery), next_(std::move(next)) {}
    void bytes(std::string_view data) override;
    void unknown(std::size_t count) override;
    void end(bool cutShort) override;

    std::uint64_t produced() const { return produced_; }
    bool capped() const { return capped_; }

private:
    std::size_t allow(std::size_t count);

    Recovery& recovery_;
    std::unique_ptr<ContentSink> next_;
    std::uint64_t produced_ = 0;
    bool capped_ = false;
};

}  // namespace glimwick::recovery
