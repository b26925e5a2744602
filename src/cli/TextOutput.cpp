/*
 * Sends salvaged lines through a buffered standard output and turns the outcome into an exit
 * status. The first write error is reported and remembered, and Stopped then unwinds out of
 * salvageInputs, whose handler catches only Failure.
 */
#include "cli/TextOutput.h"

#include <unistd.h>

#include <system_error>

#include "cli/Inputs.h"
#include "cli/OutputBuffer.h"
#include "cli/Report.h"

namespace glimwick::cli {
namespace {

// Standard output, whose first write error is reported once; after it, the
// next line stops the reading.
class LineOutput {
public:
    struct Stopped {};

    void line(std::string_view text) {
        if (failed_)
            throw Stopped{};
        try {
            out_.appendLine(text);
        } catch (const std::system_error& error) {
            fail(error);
            throw Stopped{};
        }
    }

    void flush() {
        if (failed_)
            return;
        try {
            out_.flush();
        } catch (const std::system_error& error) {
            // Does not throw, so when this runs ahead of an input's report, that report still
            // follows.
            fail(error);
        }
    }

    bool failed() const { return failed_; }

private:
    void fail(const std::system_error& error) {
        failed_ = true;
        report("write error", error.code().message());
    }

    OutputBuffer out_{STDOUT_FILENO};
    bool failed_ = false;
};

}  // namespace

int salvageToStandardOutput(const std::vector<std::string>& files, const SalvageMode& mode) {
    LineOutput out;
    // Stays false when Stopped cuts the reading short.
    bool allRead = false;
    try {
        allRead = salvageInputs(
                      files, mode, [&out](std::string_view line) { out.line(line); },
                      [&out] { out.flush(); })
                      .all;
    } catch (const LineOutput::Stopped&) {
    }
    // The last lines may still be in the buffer, and the destructor would swallow an error in
    // writing them, so this must come before the status is worked out.
    out.flush();
    return allRead && !out.failed() ? 0 : 1;
}

}  // namespace glimwick::cli
