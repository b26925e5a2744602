#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glimwick::recovery::pdf {

inline bool isPdfWhite(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

inline bool isPdfDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

inline bool isPdfRegular(unsigned char c) {
    return !isPdfWhite(c) && !isPdfDelimiter(c);
}

// The value of a hex digit, either case; -1 for any other byte.
inline int pdfHexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

enum class TokenType {
    End,         // no more data
    Incomplete,  // the token may go on past the data (only when the data is not final)
    Number,
    Name,
    String,  // literal or hex, decoded
    ArrayOpen,
    ArrayClose,
    DictOpen,
    DictClose,
    BraceOpen,
    BraceClose,
    Keyword,  // any other run of regular characters: operators, true, obj, R...
};

struct Token {
    TokenType type = TokenType::End;
    std::size_t start = 0;  // offset of the token's first byte
    double number = 0;
    bool integer = false;
    // Name (without the slash, #xx decoded), string (decoded) or keyword;
    // valid until the next call.
    std::string_view text;
};

// Splits PDF syntax (object bodies, content streams, CMaps) into tokens. Never
// fails: anything it cannot read is skipped or read as a keyword. When the
// data is not final, a token that reaches its end is reported Incomplete and
// the position stays at its start, so that the caller can wait for more bytes.
class Lexer {
public:
    explicit Lexer(std::string_view data, bool final = true) : data_(data), final_(final) {}

    Token next();
    std::size_t position() const { return pos_; }
    void seek(std::size_t pos) { pos_ = pos; }
    std::string_view data() const { return data_; }

private:
    bool skipWhiteAndComments();
    Token readLiteralString(std::size_t start);
    Token readHexString(std::size_t start);
    Token readName(std::size_t start);
    Token readRegular(std::size_t start);
    Token incomplete(std::size_t start);
    // The token from start to end, the position moved on to end.
    Token taken(TokenType type, std::size_t start, std::size_t end, std::string_view text = {});

    std::string_view data_;
    bool final_;
    std::size_t pos_ = 0;
    std::string text_;
};

// A caller that peeks at the token after a value only to see whether it is
// one particular word (an object's "stream" or "endobj", a reference's
// "R"), given it cut off by the end of the data so far (Incomplete):
// whether it may still turn out to be that word. Any other token is decided
// on at once, however far it runs on (a hex string of junk can hold an
// "%%EOF" the scan must see), so that a PDF fed in pieces ends where it
// ends fed whole. `partial`: the data from the token's start on.
inline bool noTokenYet(std::string_view partial) {
    // whitespace or a comment still before the token
    return partial.empty() || isPdfWhite(static_cast<unsigned char>(partial[0])) ||
           partial[0] == '%';
}
inline bool mayStillBe(std::string_view partial, std::string_view word) {
    return noTokenYet(partial) || word.starts_with(partial);
}

// Reads a number the way PDF writes them ("12", "-3.5", ".5", "+4."); false
// when s is not one.
bool parsePdfNumber(std::string_view s, double& value, bool& integer);

}  // namespace glimwick::recovery::pdf
