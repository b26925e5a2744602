/*
 * Turns one recovered part's report into a single line of text and sends it to standard error
 * under the input's name. The fixed fields come first, then one clause for each damage in the
 * order the report holds them, then the note. Building the text has no side effects; only the
 * callback writes.
 */
#include "cli/PartList.h"

#include "cli/Report.h"

namespace glimwick::cli {

std::string describePart(const recovery::PartReport& report) {
    std::string text = "at " + std::to_string(report.offset);
    if (report.depth > 0)
        text += " (inside, depth " + std::to_string(report.depth) + ")";
    text += ": " + report.kind;
    if (!report.name.empty())
        text += " \"" + report.name + "\"";
    text += ": read " + std::to_string(report.bytesRead) + " bytes, made " +
            std::to_string(report.bytesProduced) + " bytes, ";
    // Taken from the report's own flag, not worked out from the damage list below.
    text += report.whole ? "whole" : "damaged";
    for (const auto& damage : report.damage) {
        text += "; damaged " + std::to_string(damage.damagedAt) + " bytes into its data, after " +
                std::to_string(damage.outputAt) + " bytes made";
        // The first case that holds wins, so a checksum-proven repair hides the weaker ones, and a
        // damage matching none gets its position alone. resumedAtBit is a flipped bit in the first
        // three cases but the place reading resumed in the last. With agreedFlips 3, bit 40 and
        // lostOutput 7: "bit 40 or one of 2 others flipped, 7 bytes where they differ left out".
        if (damage.mended)
            text += ", bit " + std::to_string(damage.resumedAtBit) +
                    " was flipped: set right by its checksum";
        else if (damage.agreedFlips > 0)
            text += ", read on with bit " + std::to_string(damage.resumedAtBit) +
                    (damage.agreedFlips > 1
                         ? " or one of " + std::to_string(damage.agreedFlips - 1) +
                               " others flipped, " + std::to_string(damage.lostOutput) +
                               " bytes where they differ left out"
                         : " flipped") +
                    " (not confirmed by the entry's checksum)";
        else if (damage.flipsSetRight > 0)
            text += ", read on with " + std::to_string(damage.flipsSetRight) +
                    (damage.flipsSetRight > 1 ? " bits" : " bit") + " from bit " +
                    std::to_string(damage.resumedAtBit) + " set right, " +
                    std::to_string(damage.lostOutput) +
                    " bytes other readings differ on left out (not confirmed by the entry's "
                    "checksum)";
        else if (damage.movedCopies)
            text += ", the symbols moved: " + std::to_string(damage.lostOutput) +
                    " bytes copied across the move left out";
        else if (damage.resumed)
            text += ", resumed at bit " + std::to_string(damage.resumedAtBit) + " after skipping " +
                    std::to_string(damage.skippedBytes) + " bytes";
    }
    if (!report.note.empty())
        text += "; " + report.note;
    return text;
}

// The parameter hides the function of the same name, so the call needs its cli:: qualifier.
void PartList::part(const recovery::PartReport& report) {
    cli::report(input_, describePart(report));
}

}  // namespace glimwick::cli
