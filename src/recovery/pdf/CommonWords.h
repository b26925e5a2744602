#pragma once

#include <string_view>
#include <vector>

namespace glimwick::recovery::pdf {

// Very common words of a language, most common first, in lower case (UTF-8,
// separated by spaces).
struct CommonWords {
    std::string_view language;
    std::string_view words;
};

const std::vector<CommonWords>& commonWords();

}  // namespace glimwick::recovery::pdf
