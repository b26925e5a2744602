#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/CharacterFormat.h"
#include "platform/core/Progress.h"

namespace glimwick {

// The document's text box: plain text in one character format, with a fill
// colour, word wrap, and appending of salvaged lines.
class TRichTextBox : public QPlainTextEdit {
    Q_OBJECT

public:
    // Qt's document keeps every character ever inserted in one buffer indexed
    // by int, and inserting text stores each line break there twice: as
    // itself and as the paragraph separator it becomes. Once the buffer
    // passes INT_MAX, positions wrap and laying the text out reads outside
    // it. Appending stops this far below, which leaves room for what the user
    // types afterwards.
    static constexpr qsizetype QtBufferLimit =
        std::numeric_limits<int>::max() - (qsizetype(1) << 26);

    explicit TRichTextBox(QWidget* parent = nullptr);

    // Characters the box can hold, line breaks counting one each; appending
    // beyond it, or beyond what Qt's buffer can take, fails. Tests set a
    // small one.
    qsizetype capacity() const { return capacity_; }
    void setCapacity(qsizetype capacity) { capacity_ = capacity; }
    qsizetype length() const { return document()->characterCount() - 1; }

    void Clear();

    const CharacterFormat& characterFormat() const { return format_; }
    void setCharacterFormat(const CharacterFormat& format);
    // The colour the text is drawn in: the fixed one, or the system's.
    QColor textColour() const;
    QColor fillColour() const;
    void setFillColour(const QColor& colour);
    bool wordWrap() const { return lineWrapMode() == WidgetWidth; }
    void setWordWrap(bool on);

    // Writes the whole document, text and format, to the named file as RTF
    // in pieces, by the routes of SafeFileWriter that keep a file what it was.
    // Throws Failure ("Cannot create file %s", "Failed to Save Stream"), or
    // Abort when the progress asks to stop while the old file is still as it
    // was; it then stays so.
    void saveRtf(const std::string& fileName, Progress* progress = nullptr) const;

    // Appends lines at the end, each followed by a line break, outside the undo
    // history, leaving the caret after the last one. Lines are handed to the
    // document in large batches, which is far faster than one insertion per
    // line; flush() makes everything appended so far visible, and a failure is
    // only raised once the box holds exactly what one-by-one appending would
    // have left in it.
    class LineAppender {
    public:
        // Characters handed to the document at a time.
        static constexpr std::size_t BatchChars = 4 << 20;

        explicit LineAppender(TRichTextBox& box);
        ~LineAppender();
        LineAppender(const LineAppender&) = delete;
        LineAppender& operator=(const LineAppender&) = delete;

        // Latin-1 bytes, as the byte filter gives them. Throws Failure when
        // the box cannot take the line and its break whole; the part that
        // fits stays.
        void append(std::string_view line);
        // UTF-8, as document recovery gives it; an invalid sequence becomes
        // U+FFFD. Fails as append() does.
        void appendUtf8(std::string_view line);
        void flush();

    private:
        // Ends the line that starts at `at` in the batch, or cuts it to what
        // fits and fails.
        void endLine(qsizetype at);

        TRichTextBox& box_;
        QStringDecoder utf8_{QStringDecoder::Utf8, QStringConverter::Flag::Stateless};
        QString batch_;
        qsizetype room_;        // of the capacity
        qsizetype bufferRoom_;  // of Qt's buffer
    };

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyPalette();
    void insertAtEnd(const QString& text);
    // What Qt's buffer holds of text appended to an emptied box.
    qsizetype bufferLength() const;

    qsizetype capacity_ = QtBufferLimit;
    CharacterFormat format_;
    std::optional<QColor> fill_;  // empty: the system's window colour
};

}  // namespace glimwick
