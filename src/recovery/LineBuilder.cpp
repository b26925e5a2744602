#include "recovery/LineBuilder.h"

namespace glimwick::recovery {

void encodeUtf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

bool isWordCharacter(char32_t c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    // Beyond ASCII, a rough but locale-free test: the general punctuation,
    // spaces and symbols blocks separate words; everything else counts.
    if (c == 0xA0 || c == 0xAB || c == 0xBB || c == 0xB7 || c == 0xBF || c == 0xA1)
        return false;
    if (c >= 0x2000 && c <= 0x2BFF)
        return false;
    if (c >= 0x3000 && c <= 0x303F)
        return false;
    if (c == 0xFEFF || c == 0xFFFD)
        return false;
    return true;
}

void LineBuilder::append(char32_t c) {
    const bool inWord = isWordCharacter(c);
    if (!inWord) {
        endWord();
        // A long line goes on in pieces, cut between words.
        if (line_.size() >= MaxLineBytes)
            endLine();
    } else if (line_.size() >= 2 * MaxLineBytes) {
        endLine();  // one endless word
    }
    if (c < 0x80)
        line_.push_back(char(c));
    else
        encodeUtf8(line_, c);
    if (!inWord)
        wordStart_ = line_.size();
}

void LineBuilder::appendAscii(std::string_view text) {
    if (line_.size() + text.size() >= MaxLineBytes) {
        for (const char c : text)
            append(char32_t(static_cast<unsigned char>(c)));
        return;
    }
    std::size_t first = std::string_view::npos, last = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const bool word = unsigned(b - '0') < 10u || unsigned((b | 0x20) - 'a') < 26u;
        if (!word) {
            if (first == std::string_view::npos)
                first = i;
            last = i;
        }
    }
    if (first == std::string_view::npos) {
        line_.append(text);
        return;
    }
    // As append() one at a time: the word under way ends at the first
    // separator, and a new one starts after the last.
    line_.append(text.substr(0, first));
    endWord();
    line_.append(text.substr(first));
    wordStart_ = line_.size() - (text.size() - last - 1);
}

void LineBuilder::appendUtf8(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();)
        append(nextUtf8(utf8, i));
}

void LineBuilder::unknown() {
    wordPoisoned_ = true;
}

void LineBuilder::endWord() {
    if (wordPoisoned_)
        line_.resize(wordStart_);
    wordPoisoned_ = false;
    wordStart_ = line_.size();
}

void LineBuilder::endLine() {
    endWord();
    const bool blank = line_.find_first_not_of(" \t") == std::string::npos;
    if (!blank)
        sink_.line(line_);
    line_.clear();
    wordStart_ = 0;
}

}  // namespace glimwick::recovery
