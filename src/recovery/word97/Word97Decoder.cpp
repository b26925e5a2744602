#include "recovery/word97/Word97Decoder.h"

namespace glimwick::recovery {

namespace {

// Takes every byte and emits nothing until the decoder itself lands.
class PendingWord97Decoder final : public RawPartDecoder {
public:
    std::size_t feed(std::string_view data) override { return data.size(); }
    void finish() override {}
};

}  // namespace

std::unique_ptr<RawPartDecoder> makeWord97Decoder(LineSink&, PartReporter*, std::uint64_t, int) {
    return std::make_unique<PendingWord97Decoder>();
}

}  // namespace glimwick::recovery
