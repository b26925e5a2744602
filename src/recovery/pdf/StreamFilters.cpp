#include "recovery/pdf/StreamFilters.h"

#include <zlib.h>

#include <algorithm>

#include "recovery/ChecksumRepair.h"
#include "recovery/pdf/PdfLexer.h"

namespace glimwick::recovery::pdf {
namespace {

constexpr std::size_t kChunk = 16 * 1024;

// The Adler-32 that ends a zlib stream, in its four bytes (most significant first).
std::uint32_t storedAdler(std::string_view four) {
    std::uint32_t adler = 0;
    for (const char c : four)
        adler = adler << 8 | static_cast<unsigned char>(c);
    return adler;
}

// Flate: a zlib stream. The two-byte header is checked and dropped; a stream
// without a valid one is taken as raw deflate, which some writers produce.
class FlateStage final : public FilterStage {
public:
    FlateStage(StreamSink& next, std::uint64_t maxOutput)
        : FilterStage(next), tap_(next), inflater_(tap_, InflateLimits{maxOutput}) {
        inflater_.declaredStream();
    }

    void bytes(std::string_view data) override {
        while (!data.empty() && headerSeen_ < 2) {
            header_[headerSeen_++] = static_cast<unsigned char>(data.front());
            data.remove_prefix(1);
            if (headerSeen_ == 2 && !validHeader())
                inflater_.feed(std::string_view(reinterpret_cast<const char*>(header_), 2));
        }
        const std::string_view stream = data;
        if (!data.empty() && !inflater_.ended())
            data.remove_prefix(inflater_.feed(data));
        keepWhileNothingMade(stream);
        if (inflater_.ended() && trailer_.size() < 4)
            trailer_.append(data.substr(0, 4 - trailer_.size()));
    }
    // Encoded bytes lost before this stage: what follows cannot be inflated.
    void unknown(std::size_t) override { inflater_.finish(); }
    void finish() override {
        if (headerSeen_ == 1)
            inflater_.feed(std::string_view(reinterpret_cast<const char*>(header_), 1));
        // Ended before the input did, and not whole: stopped by an error.
        const bool error = inflater_.ended() && !inflater_.whole() && !inflater_.capped();
        inflater_.finish();
        if (!inflater_.whole() && !inflater_.capped() && inflater_.produced() == 0)
            setHeaderBitRight();
        if ((error && !mended_) || checksumFailed())
            next_.damaged();
        next_.finish();
    }
    // The bit of the first block's header set right by the stream's Adler-32.
    std::optional<std::uint64_t> mended() const { return mended_; }
    const DamagedInflater& inflater() const { return inflater_; }
    // Bytes of the stream before the deflate data: the zlib header, when there is one.
    std::uint64_t headerBytes() const { return headerSeen_ == 2 && validHeader() ? 2 : 0; }

    // Damage that inflated without an error shows in the zlib checksum.
    bool checksumFailed() const {
        if (headerBytes() == 0 || !inflater_.whole() || inflater_.capped() || !tap_.exact ||
            trailer_.size() < 4)
            return false;
        return storedAdler(trailer_) != tap_.adler;
    }

private:
    bool validHeader() const {
        const unsigned cmf = header_[0], flg = header_[1];
        // Deflate with a preset dictionary is not used in PDF: not a header.
        return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && !(flg & 0x20);
    }

    // Passes the inflated bytes on and keeps their Adler-32.
    struct Tap final : InflateSink {
        explicit Tap(StreamSink& n) : next(n) {}
        void bytes(std::string_view data) override {
            adler = adler32(adler, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
            next.bytes(data);
        }
        void unknown(std::size_t count) override {
            exact = false;
            next.unknown(count);
        }
        StreamSink& next;
        uLong adler = adler32(0, nullptr, 0);
        bool exact = true;
    };

    // A stream that fails before making anything may have a flipped bit in
    // its first block's header: its bytes are kept while nothing comes of
    // them (up to the bound of that search), so that it can be tried.
    void keepWhileNothingMade(std::string_view stream) {
        if (!keeping_ || headerBytes() != 2 || stream.empty())
            return;
        keeping_ = inflater_.produced() == 0 && kept_.size() + stream.size() <= kMaxKept;
        if (keeping_)
            kept_.append(stream);
        else
            kept_ = std::string();
    }

    // The stream's bytes ended with its Adler-32 (and perhaps a line end
    // before "endstream"): one bit of the header that makes the stream
    // inflate to data of that checksum is set right.
    void setHeaderBitRight() {
        std::string_view data = kept_;
        for (int lineEnd = 0; lineEnd <= 2 && data.size() > 6; ++lineEnd) {
            const std::uint32_t adler = storedAdler(data.substr(data.size() - 4));
            if (auto mend = flate::mendFirstHeader(data.substr(0, data.size() - 4), adler)) {
                tap_.bytes(std::string_view(reinterpret_cast<const char*>(mend->output.data()),
                                            mend->output.size()));
                mended_ = mend->bit;
                return;
            }
            if (data.back() != '\n' && data.back() != '\r')
                return;
            data.remove_suffix(1);
        }
    }

    static constexpr std::size_t kMaxKept = flate::kRepairMaxStream;

    Tap tap_;
    DamagedInflater inflater_;
    std::string kept_;
    bool keeping_ = true;
    std::optional<std::uint64_t> mended_;
    unsigned char header_[2] = {};
    int headerSeen_ = 0;
    std::string trailer_;
};

// Batches decoded bytes so that the next stage is not called a byte at a time.
class Batch {
public:
    explicit Batch(StreamSink& next) : next_(next) {}
    void push(char c) {
        out_.push_back(c);
        if (out_.size() >= kChunk)
            flush();
    }
    void flush() {
        if (!out_.empty())
            next_.bytes(out_);
        out_.clear();
    }
    void unknown(std::size_t n) {
        flush();
        next_.unknown(n);
    }

private:
    StreamSink& next_;
    std::string out_;
};

// A stage that decodes into a Batch up to its end-of-data mark. Bytes lost
// leave the decoder's state unknown by default: what follows cannot be trusted.
class BatchStage : public FilterStage {
public:
    using FilterStage::FilterStage;
    void unknown(std::size_t n) override {
        out_.unknown(n);
        ended_ = true;
    }
    void finish() override {
        out_.flush();
        next_.finish();
    }

protected:
    Batch out_{next_};
    bool ended_ = false;
};

class AsciiHexStage final : public BatchStage {
public:
    using BatchStage::BatchStage;
    void bytes(std::string_view data) override {
        for (const char c : data) {
            if (ended_)
                break;
            if (c == '>') {
                // An odd last digit stands for its byte's high half.
                if (high_ >= 0)
                    out_.push(char(high_ << 4));
                high_ = -1;
                ended_ = true;
                break;
            }
            const int v = pdfHexValue(static_cast<unsigned char>(c));
            if (v < 0)
                continue;
            if (high_ < 0) {
                high_ = v;
            } else {
                out_.push(char(high_ << 4 | v));
                high_ = -1;
            }
        }
        out_.flush();
    }
    void unknown(std::size_t n) override {
        high_ = -1;
        out_.unknown((n + 1) / 2);
    }
    void finish() override {
        if (high_ >= 0 && !ended_)
            out_.push(char(high_ << 4));
        BatchStage::finish();
    }

private:
    int high_ = -1;
};

class Ascii85Stage final : public BatchStage {
public:
    using BatchStage::BatchStage;
    void bytes(std::string_view data) override {
        for (const char c : data) {
            if (ended_)
                break;
            if (c == '~') {
                ended_ = true;
                break;
            }
            if (c == 'z' && count_ == 0) {
                for (int i = 0; i < 4; ++i)
                    out_.push(0);
            } else if (c >= '!' && c <= 'u') {
                group_[count_++] = std::uint32_t(c - '!');
                if (count_ == 5)
                    emit(4);
            }
        }
        out_.flush();
    }
    void unknown(std::size_t n) override {
        count_ = 0;
        out_.unknown(n * 4 / 5);
    }
    void finish() override {
        if (count_ > 1) {
            const int bytes = count_ - 1;
            while (count_ < 5)
                group_[count_++] = 84;
            emit(bytes);
        }
        BatchStage::finish();
    }

private:
    void emit(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < 5; ++i)
            v = v * 85 + group_[i];
        for (int i = 0; i < bytes; ++i)
            out_.push(char((v >> (24 - 8 * i)) & 0xFF));
        count_ = 0;
    }

    std::uint32_t group_[5] = {};
    int count_ = 0;
};

class RunLengthStage final : public BatchStage {
public:
    using BatchStage::BatchStage;
    void bytes(std::string_view data) override {
        for (const char ch : data) {
            const auto c = static_cast<unsigned char>(ch);
            if (ended_)
                break;
            if (literal_ > 0) {
                out_.push(ch);
                --literal_;
            } else if (repeatPending_) {
                for (int i = 0; i < repeat_; ++i)
                    out_.push(ch);
                repeatPending_ = false;
            } else if (c == 128) {
                ended_ = true;
            } else if (c < 128) {
                literal_ = c + 1;
            } else {
                repeat_ = 257 - c;
                repeatPending_ = true;
            }
        }
        out_.flush();
    }

private:
    int literal_ = 0;
    int repeat_ = 0;
    bool repeatPending_ = false;
};

// LZW as PDF uses it: 9 to 12 bit codes, most significant bit first, the
// code width growing one code early.
class LzwStage final : public BatchStage {
public:
    explicit LzwStage(StreamSink& next) : BatchStage(next) { reset(); }

    void bytes(std::string_view data) override {
        for (const char ch : data) {
            if (ended_)
                break;
            bits_ = (bits_ << 8) | static_cast<unsigned char>(ch);
            bitCount_ += 8;
            while (bitCount_ >= width_ && !ended_) {
                bitCount_ -= width_;
                code((bits_ >> bitCount_) & ((1u << width_) - 1));
            }
        }
        out_.flush();
    }

private:
    static constexpr unsigned kClear = 256, kEnd = 257;

    void reset() {
        entries_.resize(258);
        for (unsigned i = 0; i < 256; ++i)
            entries_[i] = {-1, char(i), 1};
        width_ = 9;
        previous_ = -1;
    }

    void code(unsigned c) {
        if (c == kClear) {
            reset();
            return;
        }
        if (c == kEnd) {
            ended_ = true;
            return;
        }
        if (c > entries_.size() || (c == entries_.size() && previous_ < 0) || c == 256 ||
            c == 257) {
            ended_ = true;  // damaged: no such code yet
            return;
        }
        const bool known = c < entries_.size();
        const int first = known ? firstOf(int(c)) : firstOf(previous_);
        if (previous_ >= 0 && entries_.size() < 4096)
            entries_.push_back({previous_, char(first), entries_[previous_].length + 1});
        write(int(c));
        previous_ = int(c);
        const std::size_t next = entries_.size() + 1;  // early change
        width_ = next >= 2048 ? 12 : next >= 1024 ? 11 : next >= 512 ? 10 : 9;
    }

    int firstOf(int c) const {
        while (entries_[c].prefix >= 0)
            c = entries_[c].prefix;
        return static_cast<unsigned char>(entries_[c].last);
    }

    void write(int c) {
        const int length = entries_[c].length;
        scratch_.resize(length);
        for (int i = length - 1; i >= 0; --i) {
            scratch_[i] = entries_[c].last;
            c = entries_[c].prefix;
        }
        for (const char b : scratch_)
            out_.push(b);
    }

    struct Entry {
        int prefix;
        char last;
        int length;
    };
    std::vector<Entry> entries_;
    std::string scratch_;
    std::uint32_t bits_ = 0;
    unsigned bitCount_ = 0;
    unsigned width_ = 9;
    int previous_ = -1;
};

// Counts and caps what reaches the consumer.
class CapStage final : public FilterStage {
public:
    CapStage(StreamSink& next, std::uint64_t max) : FilterStage(next), max_(max) {}
    void bytes(std::string_view data) override {
        if (data.size() > room())
            data = data.substr(0, std::size_t(room()));
        produced_ += data.size();
        if (!data.empty())
            next_.bytes(data);
    }
    void unknown(std::size_t n) override {
        n = std::size_t(std::min<std::uint64_t>(n, room()));
        produced_ += n;
        if (n > 0)
            next_.unknown(n);
    }
    void finish() override { next_.finish(); }

private:
    std::uint64_t room() const { return max_ - std::min(max_, produced_); }

    std::uint64_t max_;
    std::uint64_t produced_ = 0;
};

// Swallows everything: the chain of a stream that cannot be decoded.
class NullStage final : public StreamSink {
public:
    void bytes(std::string_view) override {}
    void unknown(std::size_t) override {}
    void finish() override {}
};

const FlateStage* flateStage(const std::vector<std::unique_ptr<StreamSink>>& stages) {
    for (const auto& stage : stages) {
        if (auto* flate = dynamic_cast<const FlateStage*>(stage.get()))
            return flate;
    }
    return nullptr;
}

}  // namespace

Filter filterNamed(std::string_view name) {
    if (name == "FlateDecode" || name == "Fl")
        return Filter::Flate;
    if (name == "ASCIIHexDecode" || name == "AHx")
        return Filter::AsciiHex;
    if (name == "ASCII85Decode" || name == "A85")
        return Filter::Ascii85;
    if (name == "RunLengthDecode" || name == "RL")
        return Filter::RunLength;
    if (name == "LZWDecode" || name == "LZW")
        return Filter::Lzw;
    return Filter::Unsupported;
}

FilterChain::FilterChain(const std::vector<Filter>& filters, StreamSink& sink,
                         std::uint64_t maxOutput) {
    for (const Filter f : filters) {
        if (f == Filter::Unsupported) {
            stages_.push_back(std::make_unique<NullStage>());
            first_ = stages_.back().get();
            return;
        }
    }
    stages_.push_back(std::make_unique<CapStage>(sink, maxOutput));
    StreamSink* next = stages_.back().get();
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
        std::unique_ptr<StreamSink> stage;
        switch (*it) {
            case Filter::Flate:
                stage = std::make_unique<FlateStage>(*next, maxOutput);
                break;
            case Filter::AsciiHex:
                stage = std::make_unique<AsciiHexStage>(*next);
                break;
            case Filter::Ascii85:
                stage = std::make_unique<Ascii85Stage>(*next);
                break;
            case Filter::RunLength:
                stage = std::make_unique<RunLengthStage>(*next);
                break;
            case Filter::Lzw:
                stage = std::make_unique<LzwStage>(*next);
                break;
            case Filter::Unsupported:
                break;
        }
        stages_.push_back(std::move(stage));
        next = stages_.back().get();
    }
    first_ = next;
}

FilterChain::~FilterChain() = default;

std::uint64_t FilterChain::inflaterInputOffset() const {
    const FlateStage* flate = flateStage(stages_);
    return flate ? flate->headerBytes() : 0;
}

bool FilterChain::checksumFailed() const {
    const FlateStage* flate = flateStage(stages_);
    return flate && flate->checksumFailed();
}

std::optional<std::uint64_t> FilterChain::mendedHeaderBit() const {
    const FlateStage* flate = flateStage(stages_);
    return flate ? flate->mended() : std::nullopt;
}

const DamagedInflater* FilterChain::inflater() const {
    const FlateStage* flate = flateStage(stages_);
    return flate ? &flate->inflater() : nullptr;
}

}  // namespace glimwick::recovery::pdf
