#pragma once

#include <string>

#include "recovery/PartReport.h"

namespace glimwick::cli {

// --list: a line on standard error for every part document recovery finds
// in one input: where it starts, what it is, what it read and made, and
// whether it ended whole or where it was damaged, resumed and skipped.
class PartList : public recovery::PartReporter {
public:
    explicit PartList(std::string input) : input_(std::move(input)) {}
    void part(const recovery::PartReport& report) override;

private:
    std::string input_;
};

// The text of one part's line, after "glimwick-salvage: INPUT: ".
std::string describePart(const recovery::PartReport& report);

}  // namespace glimwick::cli
