#include "recovery/word97/Word97Decoder.h"

#include <algorithm>
#include <string>

#include "recovery/word97/CompoundFile.h"
#include "recovery/word97/Word97Reader.h"
#include "recovery/word97/WordFib.h"
#include "recovery/word97/WordText.h"

namespace glimwick::recovery {

namespace {

// Room held beyond a Word stream whose compound file's start is lost: the
// tables and directory that may follow it.
constexpr std::uint64_t TablesBeyondWordStream = std::uint64_t(4) << 20;

class Word97Decoder final : public RawPartDecoder {
public:
    Word97Decoder(LineSink& sink, PartReporter* reporter, std::uint64_t offset, int depth,
                  Word97Start start)
        : counter_(sink), reporter_(reporter), offset_(offset), depth_(depth), start_(start) {}

    std::size_t feed(std::string_view data) override {
        std::size_t taken = 0;
        while (!ended_ && taken < data.size()) {
            // Up to the bytes that tell the file's extent, then up to the
            // extent: never a byte beyond it, however the input is cut.
            std::uint64_t limit = MaxWord97Bytes;
            if (extent_)
                limit = std::min(limit, *extent_);
            else if (needed_ != UINT64_MAX)
                limit = std::min(limit, needed_);
            const std::size_t take =
                std::size_t(std::min<std::uint64_t>(limit - image_.size(), data.size() - taken));
            image_.append(data.substr(taken, take));
            taken += take;
            learnExtent();
            if (take == 0 || image_.size() >= MaxWord97Bytes ||
                (extent_ && image_.size() >= *extent_)) {
                capped_ = !extent_ || image_.size() < *extent_;
                decode();
            }
        }
        return taken;
    }

    void finish() override {
        if (!ended_)
            decode();
    }

private:
    // How far the file reaches, once its header and FAT are held.
    void learnExtent() {
        if (extent_ || image_.size() < needed_)
            return;
        if (start_ == Word97Start::WordStream) {
            if (const auto fib = readWordFib(image_))
                extent_ = std::uint64_t(fib->cbMac) + TablesBeyondWordStream;
            needed_ = UINT64_MAX;
            return;
        }
        std::uint64_t needed = 0;
        extent_ = CompoundFile::extent(image_, &needed);
        needed_ = needed == 0 ? UINT64_MAX : needed;
        if (extent_)
            image_.reserve(std::size_t(std::min(*extent_, MaxWord97Bytes)));
    }

    void decode() {
        ended_ = true;
        WordTextWriter writer(counter_);
        Word97Reading reading = readWord97(image_, start_, writer);
        if (capped_) {
            reading.note += reading.note.empty() ? "" : "; ";
            reading.note += "held only the first " + std::to_string(MaxWord97Bytes >> 20) + " MiB";
            reading.damaged = true;
        }
        report(reading);
    }

    void report(const Word97Reading& reading) {
        if (!reporter_)
            return;
        PartReport file;
        file.offset = offset_;
        file.depth = depth_;
        file.kind = start_ == Word97Start::CompoundFile ? "compound file" : "word document";
        file.bytesRead = image_.size();
        file.bytesProduced = counter_.bytes();
        file.whole = !reading.damaged;
        file.note = reading.note;
        reporter_->part(file);
        for (const Word97Reading::Stream& stream : reading.streams) {
            PartReport part;
            part.offset = offset_ + stream.offset.value_or(0);
            part.depth = depth_ + 1;
            part.kind = "stream";
            part.name = stream.name;
            part.bytesRead = stream.size;
            part.whole = stream.whole;
            if (!stream.offset)
                part.note = "its place in the file is not known";
            reporter_->part(part);
        }
    }

    CountingSink counter_;
    PartReporter* reporter_;
    std::uint64_t offset_;
    int depth_;
    Word97Start start_;
    std::string image_;
    std::uint64_t needed_ = 512;
    std::optional<std::uint64_t> extent_;
    bool capped_ = false;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<RawPartDecoder> makeWord97Decoder(LineSink& sink, PartReporter* reporter,
                                                  std::uint64_t offset, int depth,
                                                  Word97Start start) {
    return std::make_unique<Word97Decoder>(sink, reporter, offset, depth, start);
}

}  // namespace glimwick::recovery
