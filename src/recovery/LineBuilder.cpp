#include "recovery/LineBuilder.h"

#include <algorithm>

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

namespace {

bool isAsciiWordByte(unsigned char b) {
    return unsigned(b - '0') < 10u || unsigned((b | 0x20) - 'a') < 26u;
}

// The character that ends at end in well-formed UTF-8, and where it starts.
char32_t characterBefore(const std::string& text, std::size_t end, std::size_t& start) {
    start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    std::size_t at = start;
    return nextUtf8(text, at);
}

}  // namespace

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
}

void LineBuilder::appendAscii(std::string_view text) {
    // A word left out goes on to its end one character at a time; so does a
    // line that may have to be cut.
    while (poisoned_ && !text.empty()) {
        append(char32_t(static_cast<unsigned char>(text[0])));
        text.remove_prefix(1);
    }
    if (line_.size() + text.size() >= MaxLineBytes) {
        for (const char c : text)
            append(char32_t(static_cast<unsigned char>(c)));
        return;
    }
    line_.append(text);
}

void LineBuilder::appendUtf8(std::string_view utf8) {
    std::size_t i = 0;
    while (poisoned_ && i < utf8.size())
        append(nextUtf8(utf8, i));
    utf8.remove_prefix(std::min(i, utf8.size()));
    if (line_.size() + utf8.size() >= MaxLineBytes) {
        for (std::size_t k = 0; k < utf8.size();)
            append(nextUtf8(utf8, k));
        return;
    }
    line_.append(utf8);
}

void LineBuilder::unknown() {
    if (poisoned_)
        return;
    // The word under way starts after the last character that is not a
    // word character.
    std::size_t start = line_.size();
    while (start > 0) {
        const auto b = static_cast<unsigned char>(line_[start - 1]);
        if (b < 0x80) {
            if (!isAsciiWordByte(b))
                break;
            --start;
            continue;
        }
        std::size_t from = 0;
        if (!isWordCharacter(characterBefore(line_, start, from)))
            break;
        start = from;
    }
    wordStart_ = start;
    poisoned_ = true;
}

void LineBuilder::endWord() {
    if (poisoned_)
        line_.resize(wordStart_);
    poisoned_ = false;
}

void LineBuilder::endLine() {
    endWord();
    const bool blank = line_.find_first_not_of(" \t") == std::string::npos;
    if (!blank)
        sink_.line(line_);
    line_.clear();
}

}  // namespace glimwick::recovery
