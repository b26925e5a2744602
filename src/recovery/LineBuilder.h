#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "recovery/LineSink.h"

namespace glimwick::recovery {

// Gathers the characters of one line for a text extractor and hands the
// line on at its end. A character whose value was lost (unknown()) is never
// guessed: the word it stands in, from the separator before it to the one
// after it, is left out. A line holds at most MaxLineBytes; a longer one is
// handed on in pieces, so memory stays bounded whatever the input.
class LineBuilder {
public:
    static constexpr std::size_t MaxLineBytes = 64 * 1024;

    explicit LineBuilder(LineSink& sink) : sink_(sink) {}

    void append(char32_t c);
    // Appends ASCII characters, as append() would one at a time.
    void appendAscii(std::string_view text);
    // Appends well-formed UTF-8, as append() would one character at a time.
    void appendUtf8(std::string_view utf8);
    void unknown();
    // Ends the line: hands it on unless it is blank, and starts a new one.
    void endLine();

private:
    void endWord();

    LineSink& sink_;
    std::string line_;
    // A word touched by an unknown character: where it begins in line_. It
    // is found only then, so that text goes on to the line in bulk.
    std::size_t wordStart_ = 0;
    bool poisoned_ = false;
};

// Appends c to out as UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void encodeUtf8(std::string& out, char32_t c);

// The character at `at` of UTF-8 as encodeUtf8 writes it, moving `at` past
// it. Only for well-formed text of our own: a cut sequence is read as far as
// it goes.
inline char32_t nextUtf8(std::string_view utf8, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && at + k < utf8.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(utf8[at + k]) & 0x3F);
    at += length;
    return c;
}

// Word characters are letters, digits and marks of any script; everything
// else separates words.
bool isWordCharacter(char32_t c);

}  // namespace glimwick::recovery
