#include "recovery/DamagedInflater.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace glimwick::recovery {
namespace {

constexpr int kRawDeflate = -15;
constexpr std::size_t kOutputChunk = 64 * 1024;

}  // namespace

struct DamagedInflater::State {
    InflateSink& sink;
    InflateLimits limits;
    z_stream zs{};
    bool open = false;
    unsigned skipBits = 0;  // bits of the first byte before the stream starts
    bool ended = false;
    bool whole = false;
    bool capped = false;
    std::uint64_t consumed = 0;
    std::uint64_t produced = 0;
    std::vector<InflateDamage> damage;
    std::array<unsigned char, kOutputChunk> out{};

    State(InflateSink& s, InflateLimits l) : sink(s), limits(l) {}
    ~State() {
        if (open)
            inflateEnd(&zs);
    }

    void stop() {
        ended = true;
        if (open) {
            inflateEnd(&zs);
            open = false;
        }
    }

    // Hands the sink what the last inflate call wrote, up to the cap.
    void deliver(std::size_t count) {
        const std::uint64_t room = limits.maxOutput - produced;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(count, room));
        if (n > 0)
            sink.bytes(std::string_view(reinterpret_cast<const char*>(out.data()), n));
        produced += n;
        if (produced == limits.maxOutput) {
            capped = true;
            stop();
        }
    }
};

DamagedInflater::DamagedInflater(InflateSink& sink, InflateLimits limits, unsigned firstBit,
                                 bool /*midStream*/)
    : state_(std::make_unique<State>(sink, limits)) {
    State& s = *state_;
    if (inflateInit2(&s.zs, kRawDeflate) != Z_OK) {
        s.ended = true;
        return;
    }
    s.open = true;
    s.skipBits = firstBit & 7;
}

DamagedInflater::~DamagedInflater() = default;

std::size_t DamagedInflater::feed(std::string_view data) {
    State& s = *state_;
    if (s.ended || data.empty())
        return 0;
    auto* in = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t taken = 0;
    if (s.skipBits > 0) {
        // The stream begins inside this byte: hand zlib its upper bits.
        const unsigned bits = 8 - s.skipBits;
        inflatePrime(&s.zs, int(bits), int(in[0] >> s.skipBits));
        s.skipBits = 0;
        taken = 1;
    }
    s.zs.next_in = const_cast<unsigned char*>(in + taken);
    s.zs.avail_in = uInt(data.size() - taken);
    while (!s.ended) {
        s.zs.next_out = s.out.data();
        s.zs.avail_out = uInt(s.out.size());
        const uInt before = s.zs.avail_in;
        const int rc = inflate(&s.zs, Z_NO_FLUSH);
        taken += before - s.zs.avail_in;
        const std::size_t made = s.out.size() - s.zs.avail_out;
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR) {
            s.deliver(made);
            InflateDamage d;
            d.damagedAt = s.consumed + taken;
            d.outputAt = s.produced;
            s.damage.push_back(d);
            s.stop();
            break;
        }
        s.deliver(made);
        if (rc == Z_STREAM_END) {
            s.whole = s.damage.empty() && !s.capped;
            s.stop();
            break;
        }
        if (s.zs.avail_in == 0 && s.zs.avail_out != 0)
            break;  // wants more input
        if (rc == Z_BUF_ERROR && s.zs.avail_out != 0)
            break;
    }
    s.consumed += taken;
    return taken;
}

void DamagedInflater::finish() {
    State& s = *state_;
    if (s.ended)
        return;
    // Cut short: everything that decoded has been delivered already.
    InflateDamage d;
    d.damagedAt = s.consumed;
    d.outputAt = s.produced;
    s.damage.push_back(d);
    s.stop();
}

bool DamagedInflater::ended() const {
    return state_->ended;
}
bool DamagedInflater::whole() const {
    return state_->whole;
}
bool DamagedInflater::capped() const {
    return state_->capped;
}
std::uint64_t DamagedInflater::consumed() const {
    return state_->consumed;
}
std::uint64_t DamagedInflater::produced() const {
    return state_->produced;
}
const std::vector<InflateDamage>& DamagedInflater::damage() const {
    return state_->damage;
}

std::optional<std::uint64_t> findBlockStart(std::string_view) {
    // Searching for a block start is not done yet.
    return std::nullopt;
}

}  // namespace glimwick::recovery
