#include <algorithm>
#include <string>

#include "recovery/LineBuilder.h"
#include "recovery/Parts.h"
#include "recovery/RecoveredSet.h"
#include "recovery/Scanner.h"
#include "recovery/XmlText.h"

namespace glimwick::recovery {
namespace {

constexpr std::size_t kMinUtf16Run = 4;

unsigned unitAt(std::string_view d, std::size_t at, bool bigEndian) {
    const unsigned a = static_cast<unsigned char>(d[at]), b = static_cast<unsigned char>(d[at + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
}

// A character that UTF-16 text holds: not a control other than tab and the
// line ends, not private use, not a non-character; beyond Latin-1, a letter
// or common punctuation, which keeps misread binary out.
bool isTextCharacter(char32_t c) {
    if (c == '\t' || c == '\n' || c == '\r')
        return true;
    if (isControlCharacter(c))
        return false;
    if (c < 0x100)
        return true;
    if ((c >= 0xE000 && c <= 0xF8FF) || (c & 0xFFFE) == 0xFFFE || c == 0xFEFF)
        return false;
    return isLetter(c) || (c >= 0x2010 && c <= 0x203A) || c == 0x20AC ||
           (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF60);
}

// Decodes the character at at; returns its length in bytes (2 or 4), or 0
// when there is none that text holds.
std::size_t characterAt(std::string_view d, std::size_t at, bool bigEndian, char32_t& c) {
    if (at + 2 > d.size())
        return 0;
    c = unitAt(d, at, bigEndian);
    if (c >= 0xDC00 && c <= 0xDFFF)
        return 0;
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (at + 4 > d.size())
            return 0;
        const char32_t low = unitAt(d, at + 2, bigEndian);
        if (low < 0xDC00 || low > 0xDFFF)
            return 0;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        return isLetter(c) ? 4 : 0;
    }
    return isTextCharacter(c) ? 2 : 0;
}

class Utf16Part : public Part {
public:
    Utf16Part(Scanner& scanner, std::uint64_t offset, bool bigEndian, std::size_t skip)
        : builder_(scanner.recovery().lines),
          skip_(skip),
          bigEndian_(bigEndian),
          // Text after a byte order mark, or from the stream's start, is
          // text whatever its length.
          sure_(skip > 0 || offset == 0) {
        report.offset = offset;
        report.depth = scanner.depth();
        report.kind = bigEndian ? "utf-16be text" : "utf-16le text";
    }

    std::size_t take(std::string_view data, bool atEnd) override {
        std::size_t at = std::min(skip_, data.size());
        skip_ -= at;
        while (!done_) {
            char32_t c = 0;
            const std::size_t length = characterAt(data, at, bigEndian_, c);
            if (length == 0) {
                // Out of text, unless only the rest of a character is missing.
                done_ = atEnd || data.size() - at >= 4;
                if (done_) {
                    const bool inputEnds = data.size() - at < 2;
                    nameEnd_ = !inputEnds && unitAt(data, at, bigEndian_) == 0;
                    sure_ = sure_ || inputEnds;
                }
                break;
            }
            at += length;
            produced_ += length;
            take(c);
        }
        report.bytesRead += at;
        return at;
    }

    bool done() const override { return done_; }

    void finish() override {
        done_ = true;
        if (!sure_ && nameEnd_)
            pending_.clear();  // a name in a binary structure
        for (const char32_t c : pending_)
            hold(c);
        pending_.clear();
        // Where the text runs into other bytes, the end of the last word
        // belongs to them when it leaves the script of its beginning.
        std::size_t keep = word_.empty() ? 0 : 1;
        while (keep < word_.size() && block(word_[keep]) == block(word_[keep - 1]))
            ++keep;
        word_.resize(keep);
        flushWord();
        builder_.endLine();
        report.bytesProduced = produced_;
    }

private:
    static char32_t block(char32_t c) { return c < 0x100 ? 0 : c >> 7; }

    // A short string that a NUL ends, amid binary bytes, is a name in a
    // binary structure (a font, a style, a directory entry), not text: the
    // first characters wait until the part proves longer.
    void take(char32_t c) {
        if (sure_) {
            hold(c);
            return;
        }
        pending_.push_back(c);
        if (pending_.size() < kSureLength)
            return;
        sure_ = true;
        for (const char32_t held : pending_)
            hold(held);
        pending_.clear();
    }

    void hold(char32_t c) {
        if (isWordCharacter(c) && word_.size() < kMaxHeldWord) {
            word_.push_back(c);
            return;
        }
        flushWord();
        if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029)
            builder_.endLine();
        else
            builder_.append(c);
    }

    void flushWord() {
        for (const char32_t c : word_)
            builder_.append(c);
        word_.clear();
    }

    static constexpr std::size_t kMaxHeldWord = 256;
    static constexpr std::size_t kSureLength = 32;

    LineBuilder builder_;
    std::size_t skip_;     // a byte order mark
    std::u32string word_;  // the word under way, held until it ends
    bool bigEndian_;
    bool sure_;               // text, whatever follows
    bool nameEnd_ = false;    // a NUL ended it
    std::u32string pending_;  // the first characters, until sure_
    bool done_ = false;
    std::uint64_t produced_ = 0;
};

class XmlDocumentPart : public Part {
public:
    XmlDocumentPart(Scanner& scanner, std::uint64_t offset) : xml_(scanner.recovery().lines) {
        report.offset = offset;
        report.depth = scanner.depth();
        report.kind = "xml document";
    }

    std::size_t take(std::string_view data, bool atEnd) override {
        const std::size_t n = xml_.take(data);
        report.bytesRead += n;
        if (xml_.ended() || atEnd)
            done_ = true;
        return n;
    }

    bool done() const override { return done_; }

    void finish() override {
        done_ = true;
        report.whole = xml_.ended();
        xml_.end(!xml_.ended());
        report.bytesProduced = report.bytesRead;
    }

private:
    XmlText xml_;
    bool done_ = false;
};

class RawPart : public Part {
public:
    RawPart(Scanner& scanner, std::unique_ptr<RawPartDecoder> decoder, const char* kind,
            std::uint64_t offset)
        : decoder_(std::move(decoder)) {
        report.offset = offset;
        report.depth = scanner.depth();
        report.kind = kind;
        // The module reports its own parts in detail.
        listed = false;
    }

    std::size_t take(std::string_view data, bool atEnd) override {
        const std::size_t n = decoder_->feed(data);
        report.bytesRead += n;
        done_ = n < data.size() || atEnd;
        return n;
    }

    bool done() const override { return done_; }

    void finish() override {
        if (!finished_)
            decoder_->finish();
        finished_ = done_ = true;
    }

private:
    std::unique_ptr<RawPartDecoder> decoder_;
    bool done_ = false;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<Part> openUtf16Text(Scanner& scanner, std::string_view data, std::uint64_t offset,
                                    bool bigEndian) {
    // After a byte order mark, the order it tells.
    std::size_t at = 0;
    if (data.size() >= 2 && (data.substr(0, 2) == "\xFF\xFE" || data.substr(0, 2) == "\xFE\xFF")) {
        bigEndian = data[0] == '\xFE';
        at = 2;
    }
    const std::size_t skip = at;
    // The first characters must be letters or ASCII: binary tables of
    // 16-bit numbers are not text.
    for (std::size_t k = 0; k < kMinUtf16Run; ++k) {
        char32_t c = 0;
        const std::size_t length = characterAt(data, at, bigEndian, c);
        if (length == 0 || !(isLetter(c) || (c >= 0x20 && c < 0x7F)))
            return nullptr;
        at += length;
    }
    return std::make_unique<Utf16Part>(scanner, offset, bigEndian, skip);
}

std::unique_ptr<Part> openXmlDocument(Scanner& scanner, std::string_view, std::uint64_t offset) {
    return std::make_unique<XmlDocumentPart>(scanner, offset);
}

std::unique_ptr<Part> openRawPart(Scanner& scanner, std::unique_ptr<RawPartDecoder> decoder,
                                  const char* kind, std::uint64_t offset) {
    if (!decoder)
        return nullptr;
    return std::make_unique<RawPart>(scanner, std::move(decoder), kind, offset);
}

}  // namespace glimwick::recovery
