#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/core/ByteSink.h"
#include "platform/core/CharacterFormat.h"

namespace glimwick {

// Streams a document as RTF into a sink: the header with the document's one
// character format, then the text, fed one line at a time. Output is
// collected in a fixed buffer and handed on in pieces of at most
// BufferSize bytes, so the RTF never exists as a whole in memory.
//
// The document is a sequence of lines, each ended by a line break, and
// possibly a last line without one. A line ended by a break is one
// paragraph() and becomes its text followed by \par; the unterminated last
// line, if any, goes to finish() and gets no \par. A text box whose blocks
// are "abc", "def", "" (the text "abc\ndef\n") therefore writes
// paragraph("abc"), paragraph("def"), finish(""): every block but the last is
// a paragraph, the last one goes to finish. An empty document is a valid RTF
// document without text.
//
// Characters: \ { } are escaped, tab is \tab, U+2028 (a line break inside a
// line) is \line. Every other character outside printable ASCII is written
// as \uN (N the signed 16-bit code unit; a surrogate pair gives two) with a
// one-character fallback: \'hh in Windows-1252 where that code page has the
// character, "?" otherwise. (Readers take \'hh in the code page of the
// font's \fcharset: with the start-up charset 1, LibreOffice reads \'e9 alone
// as U+FFFD. \uN means the same under every charset.) The remaining C0
// controls, DEL and lone surrogates cannot stand in a line of text: controls
// are dropped, a lone surrogate becomes U+FFFD.
//
// The font face is UTF-8: an ill-formed sequence in it becomes U+FFFD, and a
// ';', which ends a face in the font table whatever its escape, is left out.
//
// Sink failures propagate from paragraph() and finish(); the writer is spent
// after one, and after finish().
class RtfWriter {
public:
    static constexpr std::size_t BufferSize = 64 * 1024;

    RtfWriter(ByteSink& sink, const CharacterFormat& format);
    ~RtfWriter();
    RtfWriter(const RtfWriter&) = delete;
    RtfWriter& operator=(const RtfWriter&) = delete;

    void paragraph(std::u16string_view line);
    void finish(std::u16string_view unterminatedLastLine = {});
    // True once finish() has handed the whole document to the sink.
    bool finished() const { return finished_; }

private:
    void writeHeader(const CharacterFormat& format);
    void writeText(std::u16string_view text);
    void append(std::string_view bytes);
    void flush();
    void requireOpen() const;

    ByteSink& sink_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool done_ = false;
    bool finished_ = false;
};

}  // namespace glimwick
