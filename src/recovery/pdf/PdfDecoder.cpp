#include "recovery/pdf/PdfDecoder.h"

namespace glimwick::recovery {
namespace {

// Takes every byte until the real decoder lands.
class PdfDecoder final : public RawPartDecoder {
public:
    std::size_t feed(std::string_view data) override { return data.size(); }
    void finish() override {}
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::unique_ptr<RawPartDecoder> makePdfDecoder(LineSink&, PartReporter*, std::uint64_t,
                                               const PdfLimits&) {
    return std::make_unique<PdfDecoder>();
}

bool isPdfHeader(std::string_view data) {
    return data.size() >= 6 && data.substr(0, 5) == "%PDF-" && isDigit(data[5]);
}

bool isPdfObjectStart(std::string_view) {
    return false;
}

std::optional<std::size_t> findPdfObjectStart(std::string_view) {
    return std::nullopt;
}

}  // namespace glimwick::recovery
