#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/DamagedInflater.h"

namespace glimwick::recovery::pdf {

// Where a stream's decoded bytes go: known bytes, lost stretches, and the end.
class StreamSink : public InflateSink {
public:
    virtual void finish() = 0;
    // Decoding went wrong before this point without being noticed at once
    // (a zlib checksum that does not match, an error found late): the last
    // bytes handed on may be garbage.
    virtual void damaged() {}
};

// One decoding filter of a stream's chain. Takes the encoded bytes, hands
// the decoded ones to the next stage.
class FilterStage : public StreamSink {
public:
    explicit FilterStage(StreamSink& next) : next_(next) {}
    void damaged() override { next_.damaged(); }

protected:
    StreamSink& next_;
};

// The filters a stream's dictionary names, in order. Unsupported ones
// (images, encryption) make the chain undecodable.
enum class Filter { Flate, AsciiHex, Ascii85, RunLength, Lzw, Unsupported };

Filter filterNamed(std::string_view name);

// The chain of stages for filters, ending in sink. Holds them; feed the
// stream's raw bytes to input().
class FilterChain {
public:
    FilterChain(const std::vector<Filter>& filters, StreamSink& sink, std::uint64_t maxOutput);
    ~FilterChain();
    FilterChain(const FilterChain&) = delete;
    FilterChain& operator=(const FilterChain&) = delete;

    StreamSink& input() { return *first_; }
    // The flate stage's inflater, when the chain has one (for damage reports).
    const DamagedInflater* inflater() const;
    // The zlib checksum does not match what inflated: damage went unnoticed.
    bool checksumFailed() const;
    // Where the inflater's input starts in the stream's raw bytes.
    std::uint64_t inflaterInputOffset() const;
    // The bit of the deflate data's first block header that its zlib
    // checksum set right, if one was.
    std::optional<std::uint64_t> mendedHeaderBit() const;

private:
    std::vector<std::unique_ptr<StreamSink>> stages_;
    StreamSink* first_ = nullptr;
};

}  // namespace glimwick::recovery::pdf
