#include "platform/qt/RichTextBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

#include "platform/core/Failure.h"
#include "platform/core/FailureTexts.h"
#include "platform/core/RtfFile.h"
#include "platform/qt/Looks.h"

namespace glimwick {

TRichTextBox::TRichTextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(fontOf(format_));
    applyPalette();
}

void TRichTextBox::Clear() {
    clear();
}

void TRichTextBox::setCharacterFormat(const CharacterFormat& format) {
    format_ = format;
    setFont(fontOf(format_));
    applyPalette();
}

QColor TRichTextBox::textColour() const {
    return textColourOf(format_);
}

QColor TRichTextBox::fillColour() const {
    return fill_.value_or(QApplication::palette().color(QPalette::Base));
}

void TRichTextBox::setFillColour(const QColor& colour) {
    fill_ = colour;
    applyPalette();
}

void TRichTextBox::setWordWrap(bool on) {
    setLineWrapMode(on ? WidgetWidth : NoWrap);
}

namespace {

// How long a save waits for a FIFO's reader before the progress is asked
// again: short enough for Cancel to answer at once.
constexpr std::chrono::milliseconds kWaitSlice{20};

std::u16string_view utf16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

}  // namespace

void TRichTextBox::saveRtf(const std::string& fileName, Progress* progress) const {
    RtfFile file(fileName, format_);
    const auto total = std::uint64_t(document()->characterCount());
    if (progress) {
        // A FIFO without a reader: the save waits for one, and may be
        // abandoned meanwhile with nothing written.
        file.whileWaiting(kWaitSlice, [progress, total] {
            if (progress->due() && !progress->update(0, total, true))
                throw Abort();
        });
    }
    // A save in place goes through the document twice, measuring and then
    // writing: the bar shows each pass as half.
    bool measured = false;
    file.save([&](RtfWriter& rtf) {
        const bool writingAfterMeasuring = measured;
        measured = measured || file.measuring();
        const std::uint64_t passes = measured ? 2 : 1;
        std::uint64_t done = writingAfterMeasuring ? total : 0;
        // Every block but the last ends with a line break; the last holds
        // what follows the last break, usually nothing.
        QTextBlock block = document()->begin();
        for (; block.next().isValid(); block = block.next()) {
            rtf.paragraph(utf16(block.text()));
            done += std::uint64_t(block.length());
            if (progress && progress->due()) {
                const bool cancellable = file.targetUntouched();
                if (!progress->update(done, passes * total, cancellable) && cancellable)
                    throw Abort();  // the old file stays as it was
            }
        }
        rtf.finish(utf16(block.text()));
    });
}

void TRichTextBox::keyPressEvent(QKeyEvent* event) {
    // Alt with a key that types is for the menus: one that opens none must
    // not reach the text. Alt with Ctrl is AltGr on some keyboards.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers.testFlag(Qt::AltModifier) && !modifiers.testFlag(Qt::ControlModifier) &&
        !event->text().isEmpty() && event->text().front().isPrint()) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TRichTextBox::applyPalette() {
    // Only fixed colours are the box's own: the automatic ones are inherited,
    // so that a change of the system's palette reaches the box.
    QPalette p = palette();
    p.setResolveMask(0);
    const QColor text = textColour();
    const QColor fill = fillColour();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        if (fill_)
            p.setColor(group, QPalette::Base, fill);
        if (format_.colour)
            p.setColor(group, QPalette::Text, text);
    }
    // The selection shows only while the box has the focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, fill);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    setPalette(p);
}

void TRichTextBox::changeEvent(QEvent* event) {
    // Setting the colours the box already has sends no further change.
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
    QPlainTextEdit::changeEvent(event);
}

void TRichTextBox::insertAtEnd(const QString& text) {
    QTextDocument* doc = document();
    // Qt has no insertion outside the undo history; switching it off for the
    // insertion also forgets what was recorded before, which for an import is
    // nothing, since it starts by clearing the box.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    doc->setUndoRedoEnabled(undo);
}

qsizetype TRichTextBox::bufferLength() const {
    // The characters, one more for each line break, and none for the
    // document's closing separator, which the buffer has from the start.
    return document()->characterCount() + document()->blockCount() - 1;
}

TRichTextBox::LineAppender::LineAppender(TRichTextBox& box)
    : box_(box),
      room_(box.capacity() - box.length()),
      bufferRoom_(QtBufferLimit - box.bufferLength()) {
    batch_.reserve(qsizetype(BatchChars) + 2048);
}

TRichTextBox::LineAppender::~LineAppender() {
    try {
        flush();
        // Moving the caret once, at the end, spares the layout work of
        // following it through every batch.
        box_.moveCursor(QTextCursor::End);
    } catch (...) {
        // Destruction during a failure: the failure already on its way wins.
    }
}

void TRichTextBox::LineAppender::append(std::string_view line) {
    const qsizetype at = batch_.size();
    batch_.append(QLatin1StringView(line));
    endLine(at);
}

void TRichTextBox::LineAppender::appendUtf8(std::string_view line) {
    // Decoded straight into the batch: no string of its own for each line.
    const qsizetype at = batch_.size();
    batch_.resize(at + utf8_.requiredSpace(qsizetype(line.size())));
    const QChar* end = utf8_.appendToBuffer(batch_.data() + at,
                                            QByteArrayView(line.data(), qsizetype(line.size())));
    batch_.truncate(end - batch_.constData());
    endLine(at);
}

void TRichTextBox::LineAppender::endLine(qsizetype at) {
    // The line and its break; Qt's buffer takes the break twice.
    const qsizetype length = batch_.size() - at;
    if (length + 1 > room_ || length + 2 > bufferRoom_) {
        // What the box can still take of the line, then the failure. A
        // character beyond the BMP is kept whole or not at all.
        qsizetype taken = std::max<qsizetype>(std::min(room_, bufferRoom_), 0);
        if (taken > 0 && batch_[at + taken - 1].isHighSurrogate())
            --taken;
        batch_.truncate(at + taken);
        room_ = bufferRoom_ = 0;
        flush();
        throw Failure(failure_text::LineInsertion);
    }
    batch_.append(u'\n');
    room_ -= length + 1;
    bufferRoom_ -= length + 2;
    if (std::size_t(batch_.size()) >= BatchChars)
        flush();
}

void TRichTextBox::LineAppender::flush() {
    if (batch_.isEmpty())
        return;
    box_.insertAtEnd(batch_);
    batch_.truncate(0);  // keeps the buffer for the next batch
}

}  // namespace glimwick
