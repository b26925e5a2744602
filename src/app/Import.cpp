#include "app/Import.h"

#include <chrono>

#include "platform/core/ReadingThread.h"
#include "platform/qt/RichTextBox.h"
#include "salvage/SalvageFilter.h"

namespace glimwick {
namespace {

// How long to wait for bytes before the progress is asked again: short
// enough for Cancel to answer at once.
constexpr std::chrono::milliseconds kWaitForBytes{20};

}  // namespace

void importFile(const std::string& path, ImportSet set, TRichTextBox& box, Progress* progress) {
    ReadingThread reading([&path] { return FileReader::open(path); });
    // On a failure the appender, going out of scope, hands the box every line
    // emitted before it; the reading closes the file.
    TRichTextBox::LineAppender appender(box);
    SalvageFilter filter(set, [&appender](std::string_view line) { appender.append(line); });
    std::string bytes;
    std::uint64_t done = 0;
    while (reading.take(bytes, kWaitForBytes)) {
        filter.Feed(bytes);
        done += bytes.size();
        if (progress && progress->due()) {
            // The window may repaint now: let it show the lines read so far.
            appender.flush();
            if (!progress->update(done, reading.size(), true))
                break;
        }
    }
    filter.Finish();
    appender.flush();
    reading.close();
}

}  // namespace glimwick
