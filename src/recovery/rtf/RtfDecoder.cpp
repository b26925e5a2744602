#include "recovery/rtf/RtfDecoder.h"

namespace glimwick::recovery {

namespace {

// Takes every byte and emits nothing until the decoder itself lands.
class PendingRtfDecoder final : public RawPartDecoder {
public:
    std::size_t feed(std::string_view data) override { return data.size(); }
    void finish() override {}
};

}  // namespace

std::unique_ptr<RawPartDecoder> makeRtfDecoder(LineSink&, PartReporter*, std::uint64_t, int) {
    return std::make_unique<PendingRtfDecoder>();
}

}  // namespace glimwick::recovery
