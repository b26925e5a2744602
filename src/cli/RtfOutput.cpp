#include "cli/RtfOutput.h"

#include <memory>
#include <optional>
#include <string_view>

#include "cli/Inputs.h"
#include "cli/Report.h"
#include "cli/Spool.h"
#include "platform/core/Failure.h"
#include "platform/core/FailureTexts.h"
#include "platform/core/RtfWriter.h"
#include "platform/core/SafeFileWriter.h"
#include "platform/core/SignalCleanup.h"
#include "recovery/LineBuilder.h"

namespace glimwick::cli {
namespace {

// A failure of the output, kept apart from the failures of the inputs.
struct OutputFailure {
    std::string text;
};

// An input could not be read: a file is not written.
struct InputsFailed {};

// The lines are UTF-8 (the byte filter's are ASCII); the RTF writer takes UTF-16.
void utf8ToUtf16(std::string_view line, std::u16string& wide) {
    wide.clear();
    for (std::size_t i = 0; i < line.size();) {
        const char32_t c = recovery::nextUtf8(line, i);
        if (c >= 0x10000) {
            wide.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            wide.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            wide.push_back(char16_t(c));
        }
    }
}

// Hands every piece to two sinks.
class Tee : public ByteSink {
public:
    Tee(ByteSink& first, ByteSink& second) : first_(first), second_(second) {}
    void write(std::string_view piece) override {
        first_.write(piece);
        second_.write(piece);
    }

private:
    ByteSink& first_;
    ByteSink& second_;
};

// The RTF of the salvaged inputs, as the content of a save. The inputs are
// read once where possible: a measuring pass keeps a copy of the RTF in a
// spool, and the writing pass that follows it (a rewrite in place) is then a
// short copy. Only when a save changes its route after a first writing pass
// are the inputs read again, which named regular files allow.
class SalvagedRtf {
public:
    SalvagedRtf(const SafeFileWriter& file, const std::vector<std::string>& files,
                const SalvageMode& mode)
        : file_(file), files_(files), mode_(mode) {}

    void operator()(ByteSink& sink) {
        if (spool_) {
            spool_->replayInto(sink);
            return;
        }
        if (passes_++ > 0 && !read_.replayable)
            throw OutputFailure{std::string(failure_text::FailedToSaveStream)};
        if (!file_.measuring()) {
            write(sink);
            return;
        }
        auto spool = std::make_unique<Spool>();
        Tee tee(sink, *spool);
        write(tee);
        spool_ = std::move(spool);
    }

    bool allRead() const { return read_.all; }

private:
    void write(ByteSink& sink) {
        RtfWriter rtf(sink, CharacterFormat{});
        std::u16string wide;
        // A second reading of the inputs lists their parts no more.
        SalvageMode mode = mode_;
        mode.list = mode.list && passes_ <= 1;
        read_ = salvageInputs(
            files_, mode,
            [&](std::string_view line) {
                utf8ToUtf16(line, wide);
                try {
                    rtf.paragraph(wide);
                } catch (const Failure& failure) {
                    throw OutputFailure{failure.what()};
                }
            },
            [] {});
        if (!read_.all && !file_.isStream())
            throw InputsFailed{};
        try {
            rtf.finish();
        } catch (const Failure& failure) {
            throw OutputFailure{failure.what()};
        }
    }

    const SafeFileWriter& file_;
    const std::vector<std::string>& files_;
    SalvageMode mode_;
    InputsRead read_;
    int passes_ = 0;
    std::unique_ptr<Spool> spool_;
};

}  // namespace

int salvageToRtf(const std::string& outName, const std::vector<std::string>& files,
                 const SalvageMode& mode) {
    removeTemporariesOnSignals();
    try {
        SafeFileWriter file(outName);
        SalvagedRtf rtf(file, files, mode);
        file.save(std::ref(rtf));
        return rtf.allRead() ? 0 : 1;
    } catch (const Failure& failure) {
        report(outName, failure.what());
    } catch (const OutputFailure& failure) {
        report(outName, failure.text);
    } catch (const InputsFailed&) {
        report(outName, "not written: an input could not be read");
    }
    return 1;
}

}  // namespace glimwick::cli
