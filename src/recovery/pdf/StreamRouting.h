#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recovery/pdf/ContentReader.h"
#include "recovery/pdf/ObjectStore.h"
#include "recovery/pdf/StreamFilters.h"
#include "recovery/pdf/TextLog.h"

namespace glimwick::recovery::pdf {

// What to do with a stream, from its dictionary: its kind when the
// dictionary tells it (Unknown when only the decoded bytes can), and its
// filters. Images, cross-reference streams and metadata are not decoded.
struct StreamPlan {
    StreamKind kind = StreamKind::Unknown;
    std::vector<Filter> filters;
    bool decode = true;
};

StreamPlan planStream(const PdfValue& dict, const ObjectStore& store);

// Takes a stream's decoded bytes: content goes to a ContentReader as it
// comes; CMaps, font programs and object streams are held (up to a cap) to
// be read whole; a stream of unknown kind is told by its first bytes.
class StreamConsumer final : public StreamSink {
public:
    StreamConsumer(StreamKind kind, ObjectId id, TextLog& log, std::size_t maxHeld);

    void bytes(std::string_view data) override;
    void unknown(std::size_t count) override;
    void finish() override;
    void damaged() override;

    StreamKind kind() const { return kind_; }
    // The held bytes of a CMap, font program or object stream.
    const std::string& held() const { return held_; }
    std::uint64_t produced() const { return produced_; }
    bool lost() const { return lost_; }

private:
    void decide();
    void route(std::string_view data);

    StreamKind kind_;
    ObjectId id_;
    TextLog& log_;
    std::size_t maxHeld_;
    bool decided_;
    std::optional<ContentReader> reader_;
    std::string held_;
    std::uint64_t produced_ = 0;
    bool lost_ = false;
};

}  // namespace glimwick::recovery::pdf
