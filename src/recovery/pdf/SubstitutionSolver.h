#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace glimwick::recovery::pdf {

// Where the words of a text are known to part (a gap in the layout), in a
// sequence of codes.
constexpr std::uint32_t kCodeBreak = 0xFFFFFFFFu;

// Letter statistics of the language a file is written in: character
// trigrams and a word list, from the words recovered elsewhere in the same
// file and from built-in lists of very common words of a few languages.
class LanguageModel {
public:
    // counts: words (lower case) recovered elsewhere in the file, with their counts.
    explicit LanguageModel(const std::unordered_map<std::u32string, std::uint32_t>& fileWords);
    ~LanguageModel();
    LanguageModel(const LanguageModel&) = delete;
    LanguageModel& operator=(const LanguageModel&) = delete;

    // Share of the words of text (3 letters or more) that are known words;
    // counted is how many such words there were.
    double knownShare(std::u32string_view text, std::size_t* counted = nullptr) const;

    struct Data;
    const Data& data() const { return *data_; }

private:
    std::unique_ptr<Data> data_;
};

struct SolvedCodes {
    std::unordered_map<std::uint32_t, char32_t> codes;  // only the codes solved with confidence
    // Codes the statistics left unread, read by the words they stand in
    // alone: ligatures ("fi", "fl"...), rare letters and capitals.
    std::unordered_map<std::uint32_t, std::u32string> byWords;
    double knownShare = 0;  // share of known words in the solved text
    bool solved = false;
};

// Solves a simple substitution: the font's codes, in the order shown, each
// standing for one character. fixed holds the codes whose character is
// known already. Only codes the text decides clearly come back; when the
// text as a whole does not read as the language, nothing does.
SolvedCodes solveSubstitution(const std::vector<std::uint32_t>& text,
                              const std::unordered_map<std::uint32_t, char32_t>& fixed,
                              const LanguageModel& model);

}  // namespace glimwick::recovery::pdf
