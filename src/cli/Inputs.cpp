/*
 * Opens the named inputs in turn and runs each through one of two scanners that feed the same
 * receiver, so the lines of all inputs form one stream. A Failure ends only its own input: it is
 * reported and noted in the result, and the loop goes on.
 */
#include "cli/Inputs.h"

#include <unistd.h>

#include "cli/PartList.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "platform/core/Failure.h"
#include "platform/core/RecoverFile.h"
#include "platform/core/SalvageFile.h"

namespace glimwick::cli {
namespace {

FileReader openInput(const std::string& name) {
    return name == "-" ? FileReader::standardInput() : FileReader::open(name);
}

}  // namespace

InputsRead salvageInputs(const std::vector<std::string>& files, const SalvageMode& mode,
                         const LineReceiver& receiver, const std::function<void()>& beforeReport) {
    InputsRead read;
    const bool showProgress = mode.progress && isatty(STDERR_FILENO) == 1;
    for (const auto& name : files) {
        try {
            FileReader reader = openInput(name);
            // One input that is "-" or not a regular file turns this false for good.
            read.replayable = read.replayable && name != "-" && reader.isRegularFile();
            // Declared inside the try, so its destructor clears the progress line before the
            // handler below prints a report.
            Progress progress(name, reader.size());
            std::function<void(std::uint64_t)> afterBlock;
            if (showProgress)
                afterBlock = [&progress](std::uint64_t done) { progress.update(done); };
            if (mode.documents) {
                PartList list(name);
                recoverFile(reader, mode.set, receiver, mode.list ? &list : nullptr, afterBlock,
                            DocumentBlockSize);
            } else {
                salvageFile(reader, mode.set, receiver, afterBlock, InputBlockSize);
            }
            reader.close();
        } catch (const Failure& failure) {
            beforeReport();
            report(name, failure.what());
            read.all = false;
        }
    }
    return read;
}

}  // namespace glimwick::cli
