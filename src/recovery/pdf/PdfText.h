#pragma once

#include <string>
#include <vector>

#include "recovery/LineSink.h"
#include "recovery/pdf/ObjectStore.h"
#include "recovery/pdf/TextLog.h"

namespace glimwick::recovery::pdf {

// What turning the held text into lines found out, for the part report.
struct TextNotes {
    std::vector<std::string> solvedFonts;   // fonts whose codes were solved from the text
    std::vector<std::string> guessedFonts;  // fonts matched to a surviving map or program
    std::vector<std::string> unreadFonts;   // fonts left out for want of a map
};

// Decodes the held text of the content streams through their fonts, as far
// as the surviving objects tell them (or as solved from the text itself),
// and hands it on as lines, streams in the order they were read.
void writePdfText(const ObjectStore& store, const TextLog& log, LineSink& lines, TextNotes& notes,
                  bool solve = true);

}  // namespace glimwick::recovery::pdf
