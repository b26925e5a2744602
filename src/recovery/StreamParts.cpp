/*
 * Recognises gzip members and zlib streams at the start of the given bytes and turns each into a
 * part that decodes its deflate data. The open functions test the header fields and a trial
 * decode, and give null when either fails. An accepted stream passes through take in three stages,
 * header, deflate data, trailer, with counters that carry over from one call to the next. finish
 * then ends the content and fills in the report.
 */
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "recovery/DamagedInflater.h"
#include "recovery/Parts.h"
#include "recovery/Scanner.h"

namespace glimwick::recovery {
namespace {

// One zlib stream kept for trial decoding: a candidate costs a reset, not
// an allocation.
class TrialInflater {
public:
    TrialInflater() { ready_ = inflateInit2(&zs_, -15) == Z_OK; }
    ~TrialInflater() {
        if (ready_)
            inflateEnd(&zs_);
    }
    // Z_STREAM_END, Z_OK when the probe ran out cleanly, or an error.
    int run(std::string_view data, int windowBits) {
        // The reset also switches between raw deflate (-15) and zlib framing (15), so one stream
        // serves both callers.
        if (!ready_ || inflateReset2(&zs_, windowBits) != Z_OK)
            return Z_MEM_ERROR;
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        zs_.avail_in = uInt(data.size());
        int rc = Z_OK;
        while (rc == Z_OK) {
            // Each round overwrites the same output: only the return code matters here.
            zs_.next_out = out_.data();
            zs_.avail_out = uInt(out_.size());
            rc = inflate(&zs_, Z_NO_FLUSH);
            if (rc == Z_BUF_ERROR || (rc == Z_OK && zs_.avail_in == 0))
                return Z_OK;
        }
        return rc;
    }

private:
    z_stream zs_{};
    bool ready_ = false;
    std::array<Bytef, 32 * 1024> out_{};
};

TrialInflater& trial() {
    // One per thread, so trial decodes on different threads share no state and need no lock.
    static thread_local TrialInflater inflater;
    return inflater;
}

// The deflate stream of a gzip member or a zlib stream, between a header
// and a trailer of known sizes.
class DeflatePart : public Part {
public:
    DeflatePart(Scanner& scanner, std::uint64_t offset, const char* kind, std::string name,
                std::size_t header, std::size_t trailer)
        : recovery_(scanner.recovery()),
          header_(header),
          trailer_(trailer),
          content_(recovery_, contentFor(recovery_, name, scanner.depth() + 1)) {
        report.offset = offset;
        report.depth = scanner.depth();
        report.kind = kind;
        report.name = std::move(name);
        InflateLimits limits;
        limits.maxOutput = recovery_.limits.maxPartOutput;
        inflater_ = std::make_unique<DamagedInflater>(content_, limits);
    }

    std::size_t take(std::string_view data, bool atEnd) override {
        // The header may arrive in pieces: with 10 bytes to skip and 4 at hand, this call takes 4
        // and leaves 6 for the next.
        std::size_t used = std::min(header_, data.size());
        header_ -= used;
        if (!inflater_->ended()) {
            used += inflater_->feed(data.substr(used));
            if (!inflater_->ended() && atEnd)
                inflater_->finish();
        }
        // Only a whole stream is followed by its trailer. After damage the bytes here are left
        // unused, for the caller to look at again.
        if (inflater_->ended() && inflater_->whole()) {
            const std::size_t n = std::min(trailer_, data.size() - used);
            trailer_ -= n;
            used += n;
        }
        done_ = inflater_->ended() && (trailer_ == 0 || !inflater_->whole() || atEnd);
        report.bytesRead += used;
        return used;
    }

    bool done() const override { return done_; }

    void finish() override {
        if (!inflater_->ended())
            inflater_->finish();
        if (!ended_) {
            // Set before the call, so that a second finish does not end the content twice.
            ended_ = true;
            content_.end(!inflater_->whole());
        }
        done_ = true;
        report.bytesProduced = content_.produced();
        report.damage = inflater_->damage();
        report.whole = inflater_->whole() && !content_.capped();
        if (inflater_->capped() || content_.capped())
            report.note = "output capped";
    }

private:
    Recovery& recovery_;
    std::size_t header_;
    std::size_t trailer_;
    CountedContent content_;
    std::unique_ptr<DamagedInflater> inflater_;
    bool done_ = false;
    bool ended_ = false;
};

// The end of a zero-terminated header field from at, or npos.
std::size_t fieldEnd(std::string_view data, std::size_t at, std::size_t limit) {
    // The result is one past the NUL: "ab" and its NUL at 0 give 3. A search from beyond the data
    // finds nothing and gives npos too.
    const std::size_t end = data.find('\0', at);
    return end == std::string_view::npos || end - at > limit ? std::string_view::npos : end + 1;
}

}  // namespace

bool inflatesCleanly(std::string_view data, std::size_t probe) {
    const int rc = trial().run(data.substr(0, probe), -15);
    return rc == Z_OK || rc == Z_STREAM_END;
}

std::unique_ptr<Part> openGzipMember(Scanner& scanner, std::string_view data,
                                     std::uint64_t offset) {
    // 18 is the 10 bytes of fixed header plus the 8 of trailer, so the fixed fields below can be
    // read without further checks.
    if (data.size() < 18 || data.compare(0, 3, "\x1f\x8b\x08") != 0)
        return nullptr;
    const unsigned flags = static_cast<unsigned char>(data[3]);
    const unsigned extraFlags = static_cast<unsigned char>(data[8]);
    const unsigned system = static_cast<unsigned char>(data[9]);
    if ((flags & 0xE0) || (extraFlags != 0 && extraFlags != 2 && extraFlags != 4) ||
        (system > 13 && system != 255))
        return nullptr;
    std::size_t at = 10;
    if (flags & 4) {
        // The extra field is a two-byte length and that many bytes: a length of 6 moves at from 10
        // to 18.
        at += 2 + le16(data, 10);
        if (at > data.size())
            return nullptr;
    }
    std::string name;
    if (flags & 8) {
        const std::size_t end = fieldEnd(data, at, 4096);
        if (end == std::string_view::npos)
            return nullptr;
        name.assign(data.substr(at, end - 1 - at));
        at = end;
    }
    if (flags & 16) {
        at = fieldEnd(data, at, 65536);
        if (at == std::string_view::npos)
            return nullptr;
    }
    if (flags & 2)
        at += 2;
    // The two bytes just added may pass the end of the data, where substr would throw, so the size
    // test must come first.
    if (at >= data.size() || !inflatesCleanly(data.substr(at), 64))
        return nullptr;
    // By now at is the length of the whole header, optional fields included.
    return std::make_unique<DeflatePart>(scanner, offset, "gzip member", std::move(name), at, 8);
}

std::unique_ptr<Part> openZlibStream(Scanner& scanner, std::string_view data, std::uint64_t offset,
                                     bool atEnd) {
    // Random bytes fail a trial decode within a few hundred bytes; a real
    // stream runs to its checked end, or cleanly through the whole probe.
    constexpr std::size_t kProbe = 64 * 1024;
    if (data.size() < 8)
        return nullptr;
    const int rc = trial().run(data.substr(0, kProbe), 15);
    // Running out of input counts only after a full probe, or after at least 1024 bytes at the
    // stream's end: 500 clean bytes without an end are refused.
    const bool ranClean = rc == Z_OK && (data.size() >= kProbe || (atEnd && data.size() >= 1024));
    if (rc != Z_STREAM_END && !ranClean)
        return nullptr;
    return std::make_unique<DeflatePart>(scanner, offset, "zlib stream", std::string(), 2, 4);
}

}  // namespace glimwick::recovery
