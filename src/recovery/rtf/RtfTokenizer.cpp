/*
 * Cuts a stream of RTF bytes into tokens with a state machine that keeps its place between calls,
 * so a token may end in a later piece than the one it began in. feed judges the current byte by
 * the state, gathers letters, digits and hex values in the members, and hands over a token once it
 * is complete. Some cases change the state without taking the byte, which is then read again under
 * the new state. endWord finishes control words and is where binary data begins.
 */
#include "recovery/rtf/RtfTokenizer.h"

#include <algorithm>

namespace glimwick::recovery {

namespace {

bool isLetter(unsigned char c) {
    // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61. Bytes from 0x80
    // up stay above 'z' and fail.
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

int hexDigit(unsigned char c) {
    if (isDigit(c))
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

bool isSpecial(char c) {
    return c == '\\' || c == '{' || c == '}';
}

}  // namespace

void RtfTokenizer::endWord(RtfTokenHandler& handler) {
    // A view of name_, which the next control word overwrites: a handler that keeps the name must
    // copy it.
    const std::string_view name(name_, nameLength_);
    std::int32_t parameter = RtfTokenHandler::NoParameter;
    // Tells \b0 from a bare \b. The value is capped at INT32_MAX, so the lowest negative is
    // -2147483647 and cannot be mistaken for NoParameter.
    if (hasParameter_)
        parameter = static_cast<std::int32_t>(negative_ ? -parameter_ : parameter_);
    state_ = State::Text;
    handler.controlWord(name, parameter);
    if (name == "bin" && hasParameter_ && parameter > 0) {
        // With \bin20000000, 16777216 bytes are passed over and the remaining 3222784 are read as
        // RTF again.
        binaryLeft_ = std::min<std::uint64_t>(std::uint64_t(parameter), MaxBinaryBytes);
        state_ = State::Binary;
    }
}

std::size_t RtfTokenizer::feed(std::string_view data, RtfTokenHandler& handler) {
    std::size_t i = 0;
    while (i < data.size()) {
        const auto c = static_cast<unsigned char>(data[i]);
        switch (state_) {
            case State::Text: {
                if (c == '\\') {
                    state_ = State::Backslash;
                    ++i;
                } else if (c == '{') {
                    handler.groupOpen();
                    ++i;
                } else if (c == '}') {
                    // The brace is counted as taken before the handler can stop, so a caller that
                    // feeds the rest starts just after it.
                    ++i;
                    if (!handler.groupClose())
                        return i;
                    continue;
                } else {
                    std::size_t end = i + 1;
                    // Bounded runs, so that a handler that stops is heard soon.
                    while (end < data.size() && end - i < MaxTextRun && !isSpecial(data[end]))
                        ++end;
                    const bool goOn = handler.text(data.substr(i, end - i));
                    i = end;
                    if (!goOn)
                        return i;
                    continue;
                }
                break;
            }
            case State::Backslash:
                ++i;
                if (isLetter(c)) {
                    name_[0] = char(c);
                    nameLength_ = 1;
                    negative_ = false;
                    parameter_ = 0;
                    hasParameter_ = false;
                    state_ = State::Letters;
                } else if (c == '\'') {
                    hexValue_ = 0;
                    hexDigits_ = 0;
                    state_ = State::Hex;
                } else {
                    state_ = State::Text;
                    handler.controlSymbol(char(c));
                }
                break;
            case State::Letters:
                // A letter beyond the 32nd is not taken: it ends the word here and is read again
                // as text.
                if (isLetter(c) && nameLength_ < MaxWordLetters) {
                    name_[nameLength_++] = char(c);
                    ++i;
                } else if (c == '-') {
                    negative_ = true;
                    state_ = State::Sign;
                    ++i;
                } else if (isDigit(c)) {
                    state_ = State::Digits;
                } else {
                    // A space that ends a word belongs to it and is dropped; another byte stays in
                    // the input as the next token's start.
                    if (c == ' ')
                        ++i;
                    endWord(handler);
                }
                break;
            case State::Sign:
                if (isDigit(c)) {
                    state_ = State::Digits;
                } else {
                    endWord(handler);  // the '-' was the word's delimiter
                }
                break;
            case State::Digits:
                if (isDigit(c)) {
                    hasParameter_ = true;
                    // Capping at each digit keeps the 64-bit product from overflowing however many
                    // digits follow.
                    parameter_ = std::min<std::int64_t>(parameter_ * 10 + (c - '0'), INT32_MAX);
                    ++i;
                } else {
                    if (c == ' ')
                        ++i;
                    endWord(handler);
                }
                break;
            case State::Hex: {
                const int digit = hexDigit(c);
                if (digit < 0) {
                    // A good first digit is already taken by now: in \'4g the 4 is gone and only
                    // the g becomes text.
                    state_ = State::Text;
                    handler.badHex();
                    break;  // the byte is read again as text
                }
                ++i;
                hexValue_ = hexValue_ * 16 + unsigned(digit);
                if (++hexDigits_ == 2) {
                    state_ = State::Text;
                    handler.hexByte(std::uint8_t(hexValue_));
                }
                break;
            }
            case State::Binary: {
                // The count may span several pieces; what this one cannot cover stays in
                // binaryLeft_ for the next call.
                const std::size_t take = std::min<std::uint64_t>(binaryLeft_, data.size() - i);
                i += take;
                binaryLeft_ -= take;
                if (binaryLeft_ == 0)
                    state_ = State::Text;
                break;
            }
        }
    }
    return i;
}

}  // namespace glimwick::recovery
