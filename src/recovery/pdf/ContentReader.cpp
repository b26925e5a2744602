/*
 * Interprets a PDF content stream that arrives in chunks, possibly with gaps, and writes the text
 * it shows into a log along with font changes, line breaks, jumps and marks of loss. bytes() feeds
 * lex(), which gathers operands until an operator comes and apply() runs it; showing operators go
 * through beforeShow(), which compares the new position with the last one. A token cut by a
 * chunk's end waits in carry_ for the next chunk, so finish() has to be called after the last. On
 * signs of bad decoding, anomaly() remembers a log position, and a loss reported later truncates
 * the log back to it.
 */
#include "recovery/pdf/ContentReader.h"

#include <algorithm>
#include <cmath>

#include "recovery/pdf/PdfLexer.h"

namespace glimwick::recovery::pdf {
namespace {

// An unfinished token longer than this is damage, not text: dropped.
constexpr std::size_t kMaxCarry = 4u << 20;
// Operators read at most six numbers, counted from the end, so the oldest can go when junk piles
// up.
constexpr std::size_t kMaxNumbers = 16;
// Items past this many are dropped, which bounds what an array that never closes can take.
constexpr std::size_t kMaxArrayItems = 1u << 16;
constexpr std::size_t kMaxSavedStates = 256;

using Matrix = std::array<double, 6>;

// The result applies m first and n second. Moving by (10, 5) and then scaling by 2 gives an offset
// of (20, 10).
Matrix multiply(const Matrix& m, const Matrix& n) {
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Checked before a matrix is stored, as one infinite or NaN entry would spoil every position
// computed from it.
bool finite(const Matrix& m) {
    for (const double v : m) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

bool isOperator(std::string_view op) {
    static constexpr std::string_view kOperators[] = {
        "b",  "B",  "b*", "B*", "BDC", "BI",  "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0",
        "d1", "Do", "DP", "EI", "EMC", "ET",  "EX",  "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",
        "ID", "j",  "J",  "K",  "k",   "l",   "m",   "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg",
        "ri", "s",  "S",  "SC", "sc",  "SCN", "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ",
        "TL", "Tm", "Tr", "Ts", "Tw",  "Tz",  "v",   "w",  "W",  "W*", "y",  "'",  "\""};
    for (const std::string_view known : kOperators) {
        if (op == known)
            return true;
    }
    return false;
}

// A string holding content operators is not text: its parentheses came
// apart in damaged data and it swallowed the operators after it.
bool holdsOperators(std::string_view s) {
    for (const std::string_view mark :
         {std::string_view(") Tj"), std::string_view(")Tj"), std::string_view("] TJ"),
          std::string_view("]TJ"), std::string_view(" Td ("), std::string_view(" Tf ")}) {
        if (s.find(mark) != std::string_view::npos)
            return true;
    }
    return false;
}

// Asked by apply() after no branch took the operator, which for these means that operands were
// missing.
bool isShowOperator(std::string_view op) {
    return op == "Tj" || op == "TJ" || op == "'" || op == "\"" || op == "Td" || op == "TD" ||
           op == "Tm" || op == "Tf";
}

}  // namespace

void ContentReader::bytes(std::string_view data) {
    if (carry_.empty()) {
        lex(data, false);
        return;
    }
    // Moved into a local first: lex() assigns to carry_ while it still reads from its input, so
    // the two must not share storage.
    std::string joined = std::move(carry_);
    carry_.clear();
    joined.append(data);
    lex(joined, false);
}

// The earliest position is kept, since everything logged after it is in doubt too. Right after a
// loss, broken tokens are expected and set no mark.
void ContentReader::anomaly() {
    if (suspectFrom_ == kNone && !afterLoss_)
        suspectFrom_ = log_.size();
}

// Takes back what was logged since the first anomaly, then marks the loss. Unlike unknown(), it
// leaves operands, nesting and carry_ as they are.
void ContentReader::damaged() {
    if (suspectFrom_ != kNone)
        log_.truncate(suspectFrom_);
    log_.lost();
    suspectFrom_ = kNone;
}

// A gap in the data: tokens cannot be joined across it, so carry_, operands and nesting are reset.
// Matrices, font size and spacing stay, as the best guess for what follows.
void ContentReader::unknown(std::size_t) {
    carry_.clear();
    // Before the truncation, so that strings flushed here are taken back as well when they follow
    // an anomaly.
    flushPending();
    // What decoded just before a detected loss is suspect as well.
    if (suspectFrom_ != kNone)
        log_.truncate(suspectFrom_);
    suspectFrom_ = kNone;
    clearOperands();
    arrayDepth_ = dictDepth_ = 0;
    inlineImage_ = inlineDict_ = false;
    afterLoss_ = true;
    log_.lost();
}

void ContentReader::finish() {
    if (!carry_.empty()) {
        const std::string rest = std::move(carry_);
        carry_.clear();
        // The final flag makes the leftover count as the end of the data instead of being carried
        // again.
        lex(rest, true);
    }
    flushPending();
}

void ContentReader::flushPending() {
    // A stream cut before the operator that shows its strings: they are
    // shown, and the word cut with them is marked lost.
    if (arrayDepth_ > 0 && dictDepth_ == 0 && !inlineDict_) {
        // An array of numbers alone shows nothing, so it should not move the position or leave a
        // loss mark.
        const bool strings = std::any_of(array_.begin(), array_.end(),
                                         [](const ArrayItem& item) { return item.isString; });
        if (strings) {
            showArray();
            log_.lost();
        }
    } else if (hasString_ && dictDepth_ == 0 && !inlineDict_) {
        showString(string_);
        log_.lost();
    }
    arrayDepth_ = dictDepth_ = 0;
    array_.clear();
    hasString_ = false;
}

// On true, pos is just past the marker, or at the end of the data. On false, pos is where the
// bytes to carry begin.
bool ContentReader::skipInlineImage(std::string_view data, std::size_t& pos, bool final) {
    // The data ends at "EI" between whitespace (or at the end of the stream).
    for (std::size_t i = pos; i + 1 < data.size(); ++i) {
        if (data[i] != 'E' || data[i + 1] != 'I')
            continue;
        const bool before = i == pos || isPdfWhite(static_cast<unsigned char>(data[i - 1]));
        // At the very end of a chunk, EI counts as the marker only if no more data can come.
        const bool after =
            i + 2 == data.size() ? final : isPdfWhite(static_cast<unsigned char>(data[i + 2]));
        if (before && after) {
            pos = i + 2;
            inlineImage_ = false;
            return true;
        }
        // The two bytes are carried and tested again once the byte after them is known.
        if (before && i + 2 == data.size())
            break;  // may be the end: wait for the next byte
    }
    // No marker in the whole rest: the image takes all of it.
    if (final) {
        pos = data.size();
        inlineImage_ = false;
        return true;
    }
    // Keep the last two bytes, which may begin the end marker.
    pos = data.size() >= pos + 2 ? data.size() - 2 : pos;
    return false;
}

void ContentReader::lex(std::string_view data, bool final) {
    Lexer lexer(data, final);
    while (true) {
        // Checked before each token, because image bytes after ID are binary and would give the
        // lexer false strings and operators.
        if (inlineImage_) {
            std::size_t pos = lexer.position();
            if (!skipInlineImage(data, pos, final)) {
                carry_.assign(data.substr(pos));
                return;
            }
            lexer.seek(pos);
        }
        const Token t = lexer.next();
        switch (t.type) {
            case TokenType::End:
                return;
            case TokenType::Incomplete:
                // Carried from the token's start, so the next chunk lexes it again as a whole.
                // Past the limit, unknown() drops it and marks a loss.
                if (data.size() - t.start > kMaxCarry) {
                    unknown(0);
                } else {
                    carry_.assign(data.substr(t.start));
                }
                return;
            case TokenType::Number:
            case TokenType::Name:
            case TokenType::String:
                operand(t);
                break;
            case TokenType::ArrayOpen:
                // Nested arrays only raise the depth; the outermost one starts a new list.
                if (arrayDepth_++ == 0 && dictDepth_ == 0)
                    array_.clear();
                break;
            case TokenType::ArrayClose:
                // A stray closing bracket is ignored. The items stay in array_ until the TJ that
                // follows uses them.
                if (arrayDepth_ > 0)
                    --arrayDepth_;
                break;
            case TokenType::DictOpen:
                ++dictDepth_;
                break;
            case TokenType::DictClose:
                if (dictDepth_ > 0)
                    --dictDepth_;
                break;
            case TokenType::BraceOpen:
            case TokenType::BraceClose:
                break;
            case TokenType::Keyword:
                // They must not reach apply(), which would take them for unknown operators and so
                // for damage.
                if (t.text == "true" || t.text == "false" || t.text == "null")
                    break;  // operands
                // Between BI and ID stand keys and values, so other words there are not run as
                // operators.
                if (inlineDict_ && t.text != "ID") {
                    clearOperands();
                    break;
                }
                // An operator inside an array or dictionary: it lost its end.
                if (arrayDepth_ > 0 || dictDepth_ > 0)
                    anomaly();
                arrayDepth_ = dictDepth_ = 0;
                apply(t.text);
                clearOperands();
                // Cleared after apply(), so the first operator behind a gap may lack its lost
                // operands without raising an anomaly.
                if (isOperator(t.text))
                    afterLoss_ = false;
                break;
        }
    }
}

// Values inside dictionaries are properties, not operands. Strings and numbers directly in an
// array are kept in order; deeper ones are skipped.
void ContentReader::operand(const Token& t) {
    if (dictDepth_ > 0 || inlineDict_)
        return;
    if (arrayDepth_ > 0) {
        if (arrayDepth_ == 1 && array_.size() < kMaxArrayItems) {
            if (t.type == TokenType::String)
                array_.push_back({true, 0, std::string(t.text)});
            else if (t.type == TokenType::Number)
                array_.push_back({false, t.number, {}});
        }
        return;
    }
    switch (t.type) {
        case TokenType::Number:
            if (!std::isfinite(t.number))
                break;
            if (numbers_.size() == kMaxNumbers)
                numbers_.erase(numbers_.begin());
            numbers_.push_back(t.number);
            break;
        case TokenType::String:
            // The last string wins, since a showing operator uses the one right before it.
            string_.assign(t.text);
            hasString_ = true;
            break;
        case TokenType::Name:
            name_.assign(t.text);
            break;
        default:
            break;
    }
}

void ContentReader::clearOperands() {
    numbers_.clear();
    hasString_ = false;
    string_.clear();
    name_.clear();
}

// More numbers than needed are accepted, so junk in front does not disable an operator.
bool ContentReader::numbers(std::size_t count) const {
    return numbers_.size() >= count;
}

// Counts from the last operand, 0 being the last: after 1 0 0 1 72 700, number(1) is 72. numbers()
// must have confirmed that enough are there.
double ContentReader::number(std::size_t fromEnd) const {
    return numbers_[numbers_.size() - 1 - fromEnd];
}

// Branches test their operands too, so an operator that lacks them falls through to the end. There
// unknown words and incomplete text operators raise an anomaly, and others are passed over.
void ContentReader::apply(std::string_view op) {
    if (op == "q") {
        if (saved_.size() < kMaxSavedStates)
            saved_.push_back(ctm_);
    } else if (op == "Q") {
        if (!saved_.empty()) {
            ctm_ = saved_.back();
            saved_.pop_back();
        }
    } else if (op == "cm" && numbers(6)) {
        const Matrix m{number(5), number(4), number(3), number(2), number(1), number(0)};
        // The new matrix comes first: cm works inside the coordinates in force so far.
        const Matrix product = multiply(m, ctm_);
        if (finite(product))
            ctm_ = product;
    } else if (op == "BT") {
        tm_ = tlm_ = {1, 0, 0, 1, 0, 0};
        positioned_ = true;
    } else if (op == "Tf" && numbers(1) && !name_.empty()) {
        log_.font(name_);
        fontSize_ = number(0);
    } else if (op == "Td" && numbers(2)) {
        moveText(number(1), number(0));
    } else if (op == "TD" && numbers(2)) {
        // TD also sets the leading: 0 -14 TD makes it 14, and a later T* moves down by 14 again.
        leading_ = -number(0);
        moveText(number(1), number(0));
    } else if (op == "Tm" && numbers(6)) {
        setTextMatrix({number(5), number(4), number(3), number(2), number(1), number(0)});
    } else if (op == "T*") {
        moveText(0, -leading_);
    } else if (op == "TL" && numbers(1)) {
        leading_ = number(0);
    } else if (op == "Tc" && numbers(1)) {
        charSpacing_ = number(0);
    } else if (op == "Tw" && numbers(1)) {
        wordSpacing_ = number(0);
    } else if (op == "Tz" && numbers(1)) {
        // Tz is a percentage, so 100 gives a factor of 1.
        scale_ = number(0) / 100;
    } else if (op == "Tj" && hasString_) {
        showString(string_);
    } else if (op == "'" && hasString_) {
        moveText(0, -leading_);
        showString(string_);
    } else if (op == "\"" && hasString_) {
        // Word spacing comes first, then character spacing. If they are missing, the string is
        // still shown with the spacing in force.
        if (numbers(2)) {
            wordSpacing_ = number(1);
            charSpacing_ = number(0);
        }
        moveText(0, -leading_);
        showString(string_);
    } else if (op == "TJ") {
        showArray();
    } else if (op == "BI") {
        inlineDict_ = true;
    } else if (op == "ID") {
        inlineDict_ = false;
        // lex() sees this on its next round and skips the raw bytes.
        inlineImage_ = true;
    } else if (!isOperator(op)) {
        // Not PDF: decoding went wrong here without noticing. The word in
        // progress is not to be trusted.
        anomaly();
        // After anomaly(), so that a later truncation removes this mark as well.
        log_.lost();
    } else if (isShowOperator(op)) {
        anomaly();  // a text operator without its operands
    }
}

// Moves from the start of the current line, in that line's own units. With a line matrix 2 0 0 2
// 100 700, the move 0 -12 leads to (100, 676).
void ContentReader::moveText(double tx, double ty) {
    Matrix m = tlm_;
    m[4] += tx * tlm_[0] + ty * tlm_[2];
    m[5] += tx * tlm_[1] + ty * tlm_[3];
    if (!finite(m))
        return;
    tlm_ = tm_ = m;
    positioned_ = true;
}

void ContentReader::setTextMatrix(const Matrix& m) {
    if (!finite(m))
        return;
    tlm_ = tm_ = m;
    positioned_ = true;
}

// Decides how the coming text joins the text before it: a new line, a jump along the line, or
// nothing if no operator has set a position since. It must run before the log's show().
void ContentReader::beforeShow() {
    const Matrix m = multiply(tm_, ctm_);
    const double x = m[4], y = m[5];
    const double width = std::hypot(m[0], m[1]);
    // The writing direction as a unit vector. A collapsed matrix has none and counts as left to
    // right.
    const double dx = width > 0 ? m[0] / width : 1, dy = width > 0 ? m[1] / width : 0;
    const double height = std::fabs(fontSize_) * std::hypot(m[2], m[3]);
    if (shown_) {
        // Distance at right angles to the previous direction; for level text, the difference in y.
        const double across = (x - lastX_) * -dirY_ + (y - lastY_) * dirX_;
        // A cosine above 0.95 allows a turn of about 18 degrees.
        const bool sameDirection = dx * dirX_ + dy * dirY_ > 0.95;
        // Half the larger text height lets raised or lowered text stay on its line: at height 10,
        // a shift of 4 stays and one of 12 breaks.
        double limit = 0.5 * std::max(height, lastHeight_);
        if (!(limit > 0))
            limit = 0.5;
        // Written as a negated comparison so that NaN starts a new line too.
        if (!sameDirection || !(std::fabs(across) <= limit)) {
            log_.newLine();
            runX_ = x, runY_ = y;
        } else if (positioned_) {
            // Measured from where the previous run began, not where it ended, as showing text does
            // not advance tm_. From x 72 to x 132 the jump is 60.
            const double along = (x - runX_) * dirX_ + (y - runY_) * dirY_;
            log_.jump(std::isfinite(along) ? float(along) : 0.f);
            runX_ = x, runY_ = y;
        }
    } else {
        runX_ = x, runY_ = y;
    }
    lastX_ = x, lastY_ = y;
    dirX_ = dx, dirY_ = dy;
    lastHeight_ = height;
    shown_ = true;
    positioned_ = false;
}

// Converts to thousandths of the font size, the unit TJ adjustments use: 0.5 at size 10 becomes
// 50. Without a font size the result is 0.
float ContentReader::spacing(double value) const {
    if (fontSize_ == 0)
        return 0;
    const double thousandths = value / std::fabs(fontSize_) * 1000;
    return std::isfinite(thousandths) ? float(std::clamp(thousandths, -1e6, 1e6)) : 0.f;
}

// The font size as it appears on the page along the writing direction: size 12 under a doubling
// matrix gives 24. Sizes that are not finite or reach a million become 0.
float ContentReader::em() const {
    const Matrix m = multiply(tm_, ctm_);
    const double size = std::fabs(fontSize_ * scale_) * std::hypot(m[0], m[1]);
    return std::isfinite(size) && size < 1e6 ? float(size) : 0.f;
}

void ContentReader::showString(std::string_view codes) {
    if (holdsOperators(codes)) {
        anomaly();
        log_.lost();
        // Leaves before beforeShow(), so the position state still describes the last text really
        // shown.
        return;
    }
    beforeShow();
    log_.show(codes, em(), spacing(charSpacing_), spacing(wordSpacing_));
}

void ContentReader::showArray() {
    // Once for the whole array: its strings share one starting position, and the numbers between
    // them go to the log as adjustments.
    beforeShow();
    const float size = em();
    for (const ArrayItem& item : array_) {
        // Only the broken string is left out; the rest of the array is still shown.
        if (item.isString && holdsOperators(item.codes)) {
            anomaly();
            log_.lost();
        } else if (item.isString) {
            log_.show(item.codes, size, spacing(charSpacing_), spacing(wordSpacing_));
        } else if (std::isfinite(item.number)) {
            log_.adjust(float(item.number));
        }
    }
    // Emptied so that a later TJ without an array of its own does not show these strings again.
    array_.clear();
}

}  // namespace glimwick::recovery::pdf
