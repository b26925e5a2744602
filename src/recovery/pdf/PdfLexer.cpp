/*
 * Splits PDF bytes into tokens: next() skips whitespace and comments, looks at one byte and hands
 * over to a reader for strings, names or other regular runs. Each path ends in taken(), which
 * moves the position to the token's end, or in incomplete(), which moves it back so that the token
 * can be read again with more bytes. Decoded strings and names live in text_, which the next
 * string or name overwrites; keywords and numbers point into the data itself.
 */
#include "recovery/pdf/PdfLexer.h"

namespace glimwick::recovery::pdf {
namespace {

// Literal strings nest deeper than this only in damaged data: the string is
// read as ending there rather than swallowing the rest of the stream.
constexpr int kMaxParenDepth = 64;

}  // namespace

// Digits before the dot build up by tens, those after it by a shrinking scale: "-3.5" gives 3,
// then 3 + 5 * 0.1, then the sign. Each minus flips the sign, so "--5" is 5. The outputs are set
// only on success, and "4." is not an integer because it has a dot.
bool parsePdfNumber(std::string_view s, double& value, bool& integer) {
    std::size_t i = 0;
    bool negative = false;
    while (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = negative != (s[i] == '-');
        ++i;
    }
    double v = 0;
    bool digits = false;
    bool dot = false;
    double scale = 1;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (dot) {
                scale /= 10;
                v += (c - '0') * scale;
            } else {
                v = v * 10 + (c - '0');
            }
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    if (!digits)
        return false;
    value = negative ? -v : v;
    integer = !dot;
    return true;
}

bool Lexer::skipWhiteAndComments() {
    while (pos_ < data_.size()) {
        const auto c = static_cast<unsigned char>(data_[pos_]);
        if (isPdfWhite(c)) {
            ++pos_;
        } else if (c == '%') {
            // The line end itself is left for the next round, which skips it as whitespace.
            const std::size_t eol = data_.find_first_of("\r\n", pos_);
            if (eol == std::string_view::npos) {
                if (!final_)
                    return false;  // the comment may go on
                pos_ = data_.size();
            } else {
                pos_ = eol;
            }
        } else {
            return true;
        }
    }
    return true;
}

Token Lexer::taken(TokenType type, std::size_t start, std::size_t end, std::string_view text) {
    pos_ = end;
    Token t;
    t.type = type;
    t.start = start;
    t.text = text;
    return t;
}

// An empty range at start puts the position back there, so nothing of the cut-off token is
// consumed.
Token Lexer::incomplete(std::size_t start) {
    return taken(TokenType::Incomplete, start, start);
}

Token Lexer::next() {
    // An unfinished comment sends the position back to here, before any whitespace in front of it.
    const std::size_t before = pos_;
    if (!skipWhiteAndComments())
        return incomplete(before);
    if (pos_ >= data_.size())
        return taken(final_ ? TokenType::End : TokenType::Incomplete, pos_, pos_);
    const std::size_t start = pos_;
    const char c = data_[pos_];
    switch (c) {
        case '(':
            return readLiteralString(start);
        case '<':
            // One byte cannot tell the "<" of a hex string from "<<", so a lone one at the end of
            // unfinished data waits.
            if (pos_ + 1 >= data_.size() && !final_)
                return incomplete(start);
            if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<')
                return taken(TokenType::DictOpen, start, start + 2);
            return readHexString(start);
        case '>':
            if (pos_ + 1 >= data_.size() && !final_)
                return incomplete(start);
            // A single ">" closes a dictionary as well, taking one byte instead of two.
            return taken(TokenType::DictClose, start,
                         start + ((pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') ? 2 : 1));
        case '[':
            return taken(TokenType::ArrayOpen, start, start + 1);
        case ']':
            return taken(TokenType::ArrayClose, start, start + 1);
        case '{':
            return taken(TokenType::BraceOpen, start, start + 1);
        case '}':
            return taken(TokenType::BraceClose, start, start + 1);
        case '/':
            return readName(start);
        case ')':
            // A stray closing parenthesis: read as a keyword of its own.
            return taken(TokenType::Keyword, start, start + 1, data_.substr(start, 1));
        default:
            return readRegular(start);
    }
}

Token Lexer::readLiteralString(std::size_t start) {
    text_.clear();
    std::size_t i = start + 1;
    int depth = 1;
    while (i < data_.size()) {
        const char c = data_[i++];
        if (c == '(') {
            // The parenthesis that would pass the limit is consumed but not kept.
            if (depth >= kMaxParenDepth)
                break;
            ++depth;
            text_.push_back(c);
        } else if (c == ')') {
            if (--depth == 0)
                break;
            text_.push_back(c);
        } else if (c == '\\') {
            if (i >= data_.size()) {
                if (!final_)
                    return incomplete(start);
                break;
            }
            const char e = data_[i++];
            switch (e) {
                case 'n':
                    text_.push_back('\n');
                    break;
                case 'r':
                    text_.push_back('\r');
                    break;
                case 't':
                    text_.push_back('\t');
                    break;
                case 'b':
                    text_.push_back('\b');
                    break;
                case 'f':
                    text_.push_back('\f');
                    break;
                case '\r':
                    // A backslash before a line end joins the two lines: CR LF counts as one line
                    // end, and none of it enters the text.
                    if (i < data_.size() && data_[i] == '\n')
                        ++i;
                    break;
                case '\n':
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        // Up to three octal digits: "\053" gives 5 * 8 + 3 = 43, a plus sign.
                        // Larger values keep their low byte, so "\777" is 255.
                        for (int k = 0;
                             k < 2 && i < data_.size() && data_[i] >= '0' && data_[i] <= '7'; ++k)
                            v = v * 8 + (data_[i++] - '0');
                        text_.push_back(char(v & 0xFF));
                    } else {
                        text_.push_back(e);
                    }
            }
        } else {
            text_.push_back(c);
        }
    }
    // Without its closing parenthesis the string waits for more bytes; on final data it ends with
    // what was read.
    if (depth > 0 && i >= data_.size() && !final_)
        return incomplete(start);
    return taken(TokenType::String, start, i, text_);
}

Token Lexer::readHexString(std::size_t start) {
    text_.clear();
    std::size_t i = start + 1;
    int high = -1;
    bool closed = false;
    while (i < data_.size()) {
        const auto c = static_cast<unsigned char>(data_[i++]);
        if (c == '>') {
            closed = true;
            break;
        }
        const int v = pdfHexValue(c);
        if (v < 0)
            continue;  // whitespace, or damage
        if (high < 0) {
            high = v;
        } else {
            text_.push_back(char(high << 4 | v));
            high = -1;
        }
    }
    if (!closed && !final_)
        return incomplete(start);
    // An odd last digit counts as followed by 0: "<486>" gives 0x48 and 0x60.
    if (high >= 0)
        text_.push_back(char(high << 4));
    return taken(TokenType::String, start, i, text_);
}

Token Lexer::readName(std::size_t start) {
    text_.clear();
    std::size_t i = start + 1;
    while (i < data_.size() && isPdfRegular(static_cast<unsigned char>(data_[i]))) {
        const char c = data_[i];
        // "A#20B" gives "A B"; a '#' without two hex digits after it is kept as it stands.
        if (c == '#' && i + 2 < data_.size() && pdfHexValue(data_[i + 1]) >= 0 &&
            pdfHexValue(data_[i + 2]) >= 0) {
            text_.push_back(char(pdfHexValue(data_[i + 1]) << 4 | pdfHexValue(data_[i + 2])));
            i += 3;
        } else {
            text_.push_back(c);
            ++i;
        }
    }
    if (i >= data_.size() && !final_)
        return incomplete(start);
    return taken(TokenType::Name, start, i, text_);
}

Token Lexer::readRegular(std::size_t start) {
    std::size_t i = start;
    while (i < data_.size() && isPdfRegular(static_cast<unsigned char>(data_[i])))
        ++i;
    // A run that touches the end may go on: "12" could still become "123" or "12.5".
    if (i >= data_.size() && !final_)
        return incomplete(start);
    Token t = taken(TokenType::Keyword, start, i, data_.substr(start, i - start));
    if (parsePdfNumber(t.text, t.number, t.integer))
        t.type = TokenType::Number;
    return t;
}

}  // namespace glimwick::recovery::pdf
