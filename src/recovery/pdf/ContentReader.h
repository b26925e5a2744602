#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/pdf/StreamFilters.h"
#include "recovery/pdf/TextLog.h"

namespace glimwick::recovery::pdf {

// Reads a content stream as it is decoded, piece by piece, and writes what
// its text operators show to a TextLog: the strings of Tj, TJ, ' and ", the
// font of each, and where text moves to another line (from the text and
// graphics matrices). Bytes lost in decoding drop the operation they fall
// in and mark the log.
class ContentReader final : public StreamSink {
public:
    explicit ContentReader(TextLog& log) : log_(log) {}

    void bytes(std::string_view data) override;
    void unknown(std::size_t count) override;
    void finish() override;
    // The text since the first thing that is not PDF (since the last
    // damage) was decoded from garbage: it is dropped.
    void damaged() override;

private:
    using Matrix = std::array<double, 6>;

    void lex(std::string_view data, bool final);
    // Skips an inline image's data; false when its end is not in data yet.
    bool skipInlineImage(std::string_view data, std::size_t& pos, bool final);
    void operand(const struct Token& token);
    void apply(std::string_view op);
    void showString(std::string_view codes);
    void showArray();
    void beforeShow();
    // The em of the current font in user space units.
    float em() const;
    // Tc and Tw in thousandths of the current font's em.
    float spacing(double value) const;
    void moveText(double tx, double ty);
    void setTextMatrix(const Matrix& m);
    void clearOperands();
    // Something no writer writes: an unknown operator, one without its operands.
    void anomaly();
    void flushPending();
    bool numbers(std::size_t count) const;
    double number(std::size_t fromEnd) const;

    TextLog& log_;
    std::string carry_;  // an unfinished token from the last piece
    static constexpr std::size_t kNone = std::size_t(-1);
    std::size_t suspectFrom_ = kNone;  // log size at the first anomaly since the last damage
    // Bytes were lost: what follows starts in the middle of something, and
    // the anomalies that brings, up to the next operator, are not garbage.
    bool afterLoss_ = false;

    // Operands of the next operator.
    std::vector<double> numbers_;
    std::string string_;
    bool hasString_ = false;
    std::string name_;
    int arrayDepth_ = 0;
    int dictDepth_ = 0;
    struct ArrayItem {
        bool isString;
        double number;
        std::string codes;
    };
    std::vector<ArrayItem> array_;
    bool inlineImage_ = false;  // between ID and EI
    bool inlineDict_ = false;   // between BI and ID

    // Graphics and text state, as far as placing lines needs it.
    Matrix ctm_{1, 0, 0, 1, 0, 0};
    std::vector<Matrix> saved_;
    Matrix tm_{1, 0, 0, 1, 0, 0};
    Matrix tlm_{1, 0, 0, 1, 0, 0};
    double fontSize_ = 1;
    double scale_ = 1;  // Tz
    double leading_ = 0;
    double charSpacing_ = 0;  // Tc, unscaled text space units
    double wordSpacing_ = 0;  // Tw
    bool positioned_ = true;  // text moved since the last show

    // Where the last show was, to tell a new line from a jump along one.
    bool shown_ = false;
    double lastX_ = 0, lastY_ = 0;  // origin of the last show
    double runX_ = 0, runY_ = 0;    // origin of the run it belongs to
    double dirX_ = 1, dirY_ = 0;    // text direction of the last show
    double lastHeight_ = 0;         // font height in user space
};

}  // namespace glimwick::recovery::pdf
