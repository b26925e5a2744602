/*
 * Runs the bytes of an RTF document through a tokenizer into a text extractor and reports how the
 * decoding went. Pieces go in through feed, and finish ends a document that has not ended by
 * itself. When a brace seems to close the document, the bytes after it decide whether it was a
 * stray one; if too few have arrived, they are held and read again with the next piece. Byte
 * counts are corrected for those held bytes, so that the report and feed's result stop where the
 * document does.
 */
#include "recovery/rtf/RtfDecoder.h"

#include <string>

#include "recovery/rtf/RtfTextExtractor.h"
#include "recovery/rtf/RtfTokenizer.h"

namespace glimwick::recovery {

namespace {

// Setting bit 0x20 folds ASCII capitals onto small letters; no other byte lands in the range
// because of it.
bool isLetter(char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

enum class Verdict { GoesOn, Ends, Undecided };

// After the brace that closes the document: more RTF means that brace was
// a stray one (a lost opening brace, a flipped byte), and the text goes on.
Verdict judgeTail(std::string_view tail, bool final) {
    // Limits how far the text after the brace is searched, and so how much is held: an undecided
    // tail is at most 47 bytes long.
    constexpr std::size_t Window = 48;
    // The answer when the bytes run out before anything is settled: wait for more, unless the
    // window is full or no more will come.
    const Verdict short_ = final || tail.size() >= Window ? Verdict::Ends : Verdict::Undecided;
    std::size_t i = 0;
    while (i < tail.size() && i < Window &&
           (tail[i] == ' ' || tail[i] == '\r' || tail[i] == '\n' || tail[i] == '\t'))
        ++i;
    if (i >= tail.size() || i >= Window)
        return short_;
    const std::string_view rest = tail.substr(i);
    switch (rest[0]) {
        case '}':
            return Verdict::GoesOn;
        case '\\':
            if (rest.size() < 2)
                return short_;
            // A control word, a hex escape or \* is taken for more of the same document.
            return isLetter(rest[1]) || rest[1] == '\'' || rest[1] == '*' ? Verdict::GoesOn
                                                                          : Verdict::Ends;
        case '{': {
            if (rest.size() < 2)
                return short_;
            if (rest[1] == '{')
                return Verdict::GoesOn;
            if (rest[1] != '\\')
                return Verdict::Ends;
            const std::string_view nextDocument = "{\\rtf";
            // "{\rt" may still become the start of another document, so it waits; "{\b" already
            // differs and goes on.
            if (rest.size() < nextDocument.size())
                return rest == nextDocument.substr(0, rest.size()) ? short_ : Verdict::GoesOn;
            return rest.substr(0, nextDocument.size()) == nextDocument ? Verdict::Ends
                                                                       : Verdict::GoesOn;
        }
        default:
            break;
    }
    // Plain text goes on only into markup.
    for (std::size_t k = 0; k < rest.size() && i + k < Window; ++k) {
        const auto c = static_cast<unsigned char>(rest[k]);
        if (c == '\\' || c == '{' || c == '}')
            return Verdict::GoesOn;
        // A control or non-ASCII byte before any markup means that something else follows the
        // document.
        if (c < 0x20 || c >= 0x7F)
            return Verdict::Ends;
    }
    return short_;
}

// Decodes one document. Once ended_ is set, feed takes nothing and finish does nothing, so the
// part is reported once.
class RtfDecoder final : public RawPartDecoder {
public:
    RtfDecoder(LineSink& sink, PartReporter* reporter, std::uint64_t offset, int depth,
               RtfStart start)
        : counter_(sink),
          extractor_(counter_, start == RtfStart::Midway),
          reporter_(reporter),
          midway_(start == RtfStart::Midway) {
        report_.offset = offset;
        report_.depth = depth;
        report_.kind = "rtf";
    }

    std::size_t feed(std::string_view data) override {
        if (ended_)
            return 0;
        if (!awaitingVerdict_)
            return run(data, 0, false);
        // The bytes after a brace that may close the document came in an
        // earlier piece: read them again together with this one.
        std::string joined = std::move(held_);
        // A moved-from string has no guaranteed content, and run may fill held_ again.
        held_.clear();
        awaitingVerdict_ = false;
        const std::size_t heldSize = joined.size();
        joined.append(data);
        const std::size_t taken = run(joined, heldSize, false);
        // The held bytes were reported as taken by an earlier call. With 3 held and 8 of the
        // joined bytes taken, 5 belong to this piece; if the document ended among the held ones,
        // the result is 0.
        return taken > heldSize ? taken - heldSize : 0;
    }

    void finish() override {
        if (ended_)
            return;
        if (awaitingVerdict_) {
            const std::string held = std::move(held_);
            held_.clear();
            awaitingVerdict_ = false;
            // The held bytes were counted before, so none are new here, and final rules out
            // another wait.
            run(held, held.size(), true);
        }
        if (!ended_)
            end(false);
    }

private:
    // Decodes data, whose first counted bytes were taken already. Returns
    // how many of data's bytes belong to the document.
    std::size_t run(std::string_view data, std::size_t counted, bool final) {
        // Alternates between feeding the tokenizer and judging a closing brace, until the data is
        // used up, the document ends or a verdict has to wait.
        std::size_t at = 0;
        for (;;) {
            if (extractor_.foreign()) {
                read_ = read_ - counted + at;
                end(false);
                return at;
            }
            if (!extractor_.documentClosed()) {
                if (at == data.size())
                    break;
                at += tokenizer_.feed(data.substr(at), extractor_);
                continue;
            }
            const Verdict verdict = judgeTail(data.substr(at), final);
            if (verdict == Verdict::GoesOn) {
                extractor_.goOn();
                continue;
            }
            if (verdict == Verdict::Ends) {
                // read_ already includes the counted bytes: 100 read with 3 of them held, and an
                // end 1 byte into those, makes 98.
                read_ = read_ - counted + at;
                end(true);
                return at;
            }
            held_ = data.substr(at);
            // A separate flag is needed because held_ is empty when the brace was the last byte of
            // the piece.
            awaitingVerdict_ = true;
            break;
        }
        read_ += data.size() - counted;
        return data.size();
    }

    void end(bool closed) {
        ended_ = true;
        // Asked before finish, which needs the answer to mark the broken word.
        const bool cutMidWord = !closed && (tokenizer_.midToken() || extractor_.cutMidWord());
        // Must come before the counts are taken, since it sends out the last lines.
        extractor_.finish(cutMidWord);
        report_.bytesRead = read_;
        report_.bytesProduced = counter_.bytes();
        std::string note;
        const auto add = [&note](const std::string& text) {
            note += note.empty() ? "" : "; ";
            note += text;
        };
        if (midway_)
            add("its start is lost");
        if (extractor_.foreign())
            add("cut short, followed by bytes that are not RTF");
        else if (!closed)
            add("cut short");
        if (extractor_.reopenings() > 0)
            add("went on past " + std::to_string(extractor_.reopenings()) +
                " stray closing brace(s)");
        if (extractor_.resyncs() > 0)
            add("found the body again after " + std::to_string(extractor_.resyncs()) +
                " unended destination(s)");
        if (extractor_.unreadableBytes() > 0)
            add(std::to_string(extractor_.unreadableBytes()) + " unreadable byte(s) in the text");
        // A document is whole when there was nothing to note about it.
        report_.whole = note.empty();
        report_.note = note;
        if (reporter_)
            reporter_->part(report_);
    }

    // Declared before extractor_, which writes into it, so that it is constructed first and
    // destroyed last.
    CountingSink counter_;
    RtfTokenizer tokenizer_;
    RtfTextExtractor extractor_;
    PartReporter* reporter_;
    bool midway_;
    PartReport report_;
    bool awaitingVerdict_ = false;  // on a brace that may close the document
    std::string held_;              // bytes after it, taken before the verdict
    std::uint64_t read_ = 0;
    bool ended_ = false;
};

}  // namespace

// The decoder keeps using sink and reporter until it ends, so both must outlive that; reporter may
// be null.
std::unique_ptr<RawPartDecoder> makeRtfDecoder(LineSink& sink, PartReporter* reporter,
                                               std::uint64_t offset, int depth, RtfStart start) {
    return std::make_unique<RtfDecoder>(sink, reporter, offset, depth, start);
}

// Counts control words and the bytes of their backslashes and letters; parameters do not count. A
// 300-byte window needs at least 8 words, 60 such bytes, and a \par or \pard.
bool looksLikeRtfBody(std::string_view window) {
    std::size_t words = 0;
    std::size_t markupBytes = 0;
    bool paragraphMark = false;
    for (std::size_t i = 0; i < window.size(); ++i) {
        const auto c = static_cast<unsigned char>(window[i]);
        if (c == 0 || c >= 0x80)
            return false;  // RTF is 7-bit text
        if (c != '\\' || i + 1 >= window.size() || !isLetter(window[i + 1]))
            continue;
        std::size_t end = i + 1;
        while (end < window.size() && isLetter(window[end]))
            ++end;
        const std::string_view name = window.substr(i + 1, end - i - 1);
        paragraphMark = paragraphMark || name == "par" || name == "pard";
        ++words;
        markupBytes += end - i;
        // The loop's own increment then moves to the byte after the word.
        i = end - 1;
    }
    return paragraphMark && words >= 8 && markupBytes * 5 >= window.size();
}

}  // namespace glimwick::recovery
