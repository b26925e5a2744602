#include "app/Import.h"

#include <chrono>

#include "platform/core/Failure.h"
#include "platform/core/FileReader.h"
#include "platform/qt/RichTextBox.h"
#include "recovery/RecoveryEngine.h"
#include "salvage/SalvageFilter.h"

namespace glimwick {
namespace {

// How long a read waits for bytes before the progress is asked again: short
// enough for Cancel to answer at once.
constexpr std::chrono::milliseconds kWaitSlice{20};

}  // namespace

void importFile(const std::string& path, ImportSet set, ImportMode mode, TRichTextBox& box,
                Progress* progress) {
    FileReader reader = FileReader::open(path);
    const std::uint64_t total = reader.size();
    // On a failure the appender, going out of scope, hands the box every line
    // emitted before it; the reader closes the file.
    TRichTextBox::LineAppender appender(box);
    std::uint64_t done = 0;
    const auto report = [&] {
        if (!progress->due())
            return;
        // The window may repaint now: let it show the lines read so far.
        appender.flush();
        if (!progress->update(done, total, true))
            throw Abort();
    };
    if (progress)
        reader.whileWaiting(kWaitSlice, report);
    // The filter or the engine: blocks in, lines out, and the last line at
    // the end.
    const auto readInto = [&](auto& lines) {
        try {
            reader.readBlocks([&](std::string_view block) {
                lines.Feed(block);
                done += block.size();
                if (progress)
                    report();
            });
        } catch (const Abort&) {
            // Stopped by the user, after a block or while a read waited: the
            // file ends here.
        }
        lines.Finish();
    };
    if (mode == ImportMode::UnpackDocuments) {
        recovery::RecoveryEngine engine(
            set, [&appender](std::string_view line) { appender.appendUtf8(line); });
        readInto(engine);
    } else {
        SalvageFilter filter(set, [&appender](std::string_view line) { appender.append(line); });
        readInto(filter);
    }
    appender.flush();
    reader.close();
}

}  // namespace glimwick
