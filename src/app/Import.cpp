#include "app/Import.h"

#include "platform/core/FileReader.h"
#include "platform/qt/RichTextBox.h"
#include "salvage/SalvageFilter.h"

namespace glimwick {

void importFile(const std::string& path, ImportSet set, TRichTextBox& box) {
    FileReader reader = FileReader::open(path);
    // On a failure the appender, going out of scope, hands the box every line
    // emitted before it; the reader closes the file.
    TRichTextBox::LineAppender appender(box);
    SalvageFilter filter(set, [&appender](std::string_view line) { appender.append(line); });
    reader.readBlocks([&filter](std::string_view block) { filter.Feed(block); });
    filter.Finish();
    appender.flush();
    reader.close();
}

}  // namespace glimwick
