#include "app/Import.h"

#include "platform/core/SalvageFile.h"
#include "platform/qt/RichTextBox.h"

namespace glimwick {

void importFile(const std::string& path, ImportSet set, TRichTextBox& box,
                ImportProgress* progress) {
    FileReader reader = FileReader::open(path);
    const std::uint64_t total = reader.size();
    // On a failure the appender, going out of scope, hands the box every line
    // emitted before it; the reader closes the file.
    TRichTextBox::LineAppender appender(box);
    std::function<void(std::uint64_t)> report;
    if (progress) {
        report = [&](std::uint64_t done) {
            if (!progress->due())
                return;
            // The window may repaint now: let it show the lines read so far.
            appender.flush();
            progress->update(done, total);
        };
    }
    salvageFile(
        reader, set, [&appender](std::string_view line) { appender.append(line); }, report);
    appender.flush();
    reader.close();
}

}  // namespace glimwick
