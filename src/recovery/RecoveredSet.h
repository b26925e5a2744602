#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "recovery/LineSink.h"
#include "salvage/ImportSet.h"

namespace glimwick::recovery {

// The import sets over recovered Unicode text. PrintableSet keeps every
// character that is not a control character, and tab, which recovered
// documents use between columns; LetterSet keeps letters of any script
// (with their combining marks), period, comma and space, and turns a tab into
// a space so that the words on either side stay apart.
bool isControlCharacter(char32_t c);
bool isLetter(char32_t c);
bool keeps(ImportSet set, char32_t c);

// Hands the receiver each line with the characters of the set, as UTF-8;
// a line left blank is not handed on. Counts what it passes, and stops
// passing lines once the whole input's output reaches maxBytes.
class SetFilterSink : public LineSink {
public:
    using LineReceiver = std::function<void(std::string_view line)>;

    SetFilterSink(ImportSet set, LineReceiver receiver, std::uint64_t maxBytes);
    void line(std::string_view utf8) override;

    std::uint64_t written() const { return written_; }
    bool capped() const { return capped_; }

private:
    void pass(std::string_view line);

    ImportSet set_;
    LineReceiver receiver_;
    std::uint64_t maxBytes_;
    std::uint64_t written_ = 0;
    bool capped_ = false;
    std::string kept_;
};

}  // namespace glimwick::recovery
