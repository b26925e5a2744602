#include "app/Import.h"

#include "platform/core/FileReader.h"
#include "platform/qt/RichTextBox.h"
#include "salvage/SalvageFilter.h"

namespace glimwick {

void importFile(const std::string& path, ImportSet set, TRichTextBox& box,
                ImportProgress* progress) {
    FileReader reader = FileReader::open(path);
    const std::uint64_t total = reader.size();
    // On a failure the appender, going out of scope, hands the box every line
    // emitted before it; the reader closes the file.
    TRichTextBox::LineAppender appender(box);
    SalvageFilter filter(set, [&appender](std::string_view line) { appender.append(line); });
    std::uint64_t done = 0;
    reader.readBlocks([&](std::string_view block) {
        filter.Feed(block);
        done += block.size();
        if (progress && progress->due()) {
            // The window may repaint now: let it show the lines read so far.
            appender.flush();
            progress->update(done, total);
        }
    });
    filter.Finish();
    appender.flush();
    reader.close();
}

}  // namespace glimwick
