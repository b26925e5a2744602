#include "recovery/word97/WordText.h"

#include <algorithm>
#include <string>

#include "recovery/rtf/CodePages.h"

namespace glimwick::recovery {

namespace {

// Word's marks in the text stream.
constexpr char32_t FieldBegin = 0x13;
constexpr char32_t FieldSeparator = 0x14;
constexpr char32_t FieldEnd = 0x15;
constexpr char32_t NonBreakingHyphen = 0x1E;

bool isLineEnd(char32_t c) {
    // paragraph, cell or row, line break, page or section break, column break
    return c == 0x0D || c == 0x07 || c == 0x0B || c == 0x0C || c == 0x0E;
}

const CodePage& windows1252() {
    static const CodePage page(CodePage::Windows1252);
    return page;
}

// A 16-bit unit that may stand in Word's text.
bool looksLikeText(std::uint16_t unit) {
    if (unit < 0x20)
        return isLineEnd(unit) || unit == 0x09 || (unit >= FieldBegin && unit <= FieldEnd) ||
               unit == 0x01 || unit == 0x02 || unit == 0x05 || unit == 0x08 || unit == 0x1E ||
               unit == 0x1F;
    if (unit >= 0x7F && unit < 0xA0)
        return false;
    return unit < 0xD800 || (unit >= 0xF900 && unit < 0xFFF0);
}

// In a region that may hold more than text, only the scripts a document is
// likely written in, and no unit of the form xx00 (rare in text, common in
// binary numbers).
bool plausibleUnit(std::uint16_t unit) {
    if (unit < 0x0250)
        return true;
    if ((unit & 0xFF) == 0)
        return false;
    return (unit >= 0x0370 && unit < 0x0700) ||  // Greek, Cyrillic, Armenian, Hebrew, Arabic
           (unit >= 0x2000 && unit < 0x2070) ||  // punctuation
           (unit >= 0x20A0 && unit < 0x20D0) ||  // currency signs
           (unit >= 0x3000 && unit < 0x3100) ||  // CJK punctuation, kana
           (unit >= 0x4E00 && unit < 0xA000) ||  // CJK ideographs
           (unit >= 0xAC00 && unit < 0xD7A4);    // Hangul
}

bool isPrintableAscii(std::uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F;
}

bool looksLikeTextByte(std::uint8_t byte) {
    return byte >= 0x20 ? windows1252().decode(byte) != 0 && byte != 0x7F : looksLikeText(byte);
}

std::uint16_t unitAt(std::string_view data, std::size_t at) {
    return std::uint16_t(std::uint8_t(data[at]) | (std::uint8_t(data[at + 1]) << 8));
}

// UTF-16LE text here, and not 8-bit text read two bytes at a time: a few
// units that look like text, not all of them two printable ASCII bytes.
bool utf16At(std::string_view data, std::size_t at) {
    constexpr std::size_t Units = 4;
    if (at + 2 * Units > data.size())
        return false;
    bool latin = false;
    for (std::size_t k = 0; k < Units; ++k) {
        const std::uint16_t unit = unitAt(data, at + 2 * k);
        if (!looksLikeText(unit) || !plausibleUnit(unit) ||
            (isPrintableAscii(unit & 0xFF) && isPrintableAscii(unit >> 8)))
            return false;
        latin = latin || (unit >> 8) == 0;
    }
    return latin || at % 2 == 0;
}

// Gathers a run of text-looking characters and hands it on only when it
// reads as text.
class RunFilter {
public:
    RunFilter(std::size_t minimumRun, WordTextWriter& writer)
        : minimumRun_(minimumRun), writer_(writer) {}

    void put(char32_t c) {
        if (minimumRun_ == 0) {
            writer_.put(c);
            return;
        }
        if (run_.size() < 4096)
            run_.push_back(c);
        else
            flush();
    }

    void broken() {
        if (minimumRun_ == 0) {
            writer_.unknown();
            return;
        }
        flush();
    }

    void flush() {
        if (run_.size() >= minimumRun_ && hasWord()) {
            // A run cut off by something else may have cut the words at its ends.
            writer_.unknown();
            for (const char32_t c : run_)
                writer_.put(c);
            writer_.unknown();
            writer_.put(0x0D);
        }
        run_.clear();
    }

    bool strict() const { return minimumRun_ != 0; }

private:
    bool hasWord() const {
        std::size_t letters = 0;
        for (const char32_t c : run_) {
            letters = isWordCharacter(c) && !(c >= '0' && c <= '9') ? letters + 1 : 0;
            if (letters >= 3)
                return true;
        }
        return false;
    }

    std::size_t minimumRun_;
    WordTextWriter& writer_;
    std::u32string run_;
};

}  // namespace

void WordTextWriter::resetFields() {
    fieldDepth_ = 0;
    instructions_ = 0;
    instructionLength_ = 0;
}

void WordTextWriter::endStory() {
    resetFields();
    builder_.endLine();
}

void WordTextWriter::put(char32_t c) {
    switch (c) {
        case FieldBegin:
            if (fieldDepth_ < MaxFieldDepth) {
                inInstruction_[fieldDepth_++] = true;
                ++instructions_;
            }
            return;
        case FieldSeparator:
            if (fieldDepth_ > 0 && inInstruction_[fieldDepth_ - 1]) {
                inInstruction_[fieldDepth_ - 1] = false;
                --instructions_;
            }
            return;
        case FieldEnd:
            if (fieldDepth_ > 0) {
                if (inInstruction_[--fieldDepth_])
                    --instructions_;
            }
            if (instructions_ == 0)
                instructionLength_ = 0;
            return;
        default:
            break;
    }
    if (c == 0)
        ++lost_;
    if (instructions_ > 0) {
        if (++instructionLength_ > MaxInstructionLength)
            resetFields();
        return;
    }
    if (isLineEnd(c)) {
        builder_.endLine();
    } else if (c == 0) {
        builder_.unknown();  // lost bytes
    } else if (c == 0x09) {
        builder_.append(c);
    } else if (c == NonBreakingHyphen) {
        builder_.append(0x2011);
    } else if (c >= 0x20) {
        builder_.append(c);
    }
    // Other marks (pictures, drawn objects, note and comment references,
    // optional hyphens) stand for no text.
}

void writePieces(std::string_view stream, const std::vector<WordPiece>& pieces, const WordFib& fib,
                 WordTextWriter& writer) {
    // Where each story ends, in character positions.
    std::array<std::uint64_t, WordFib::StoryCount> storyEnds{};
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < WordFib::StoryCount; ++i)
        storyEnds[i] = end += fib.ccp[i];
    std::size_t story = 0;
    char16_t high = 0;
    for (const WordPiece& piece : pieces) {
        for (std::uint32_t cp = piece.cpStart; cp < piece.cpEnd; ++cp) {
            while (story < storyEnds.size() && cp >= storyEnds[story]) {
                writer.endStory();
                ++story;
            }
            const std::uint64_t index = cp - piece.cpStart;
            const std::uint64_t at = piece.offset + (piece.compressed ? index : 2 * index);
            if (at + (piece.compressed ? 1 : 2) > stream.size()) {
                writer.unknown();  // the stream is cut short here
                break;
            }
            char32_t c;
            if (piece.compressed) {
                const auto byte = std::uint8_t(stream[at]);
                c = windows1252().decode(byte);
                if (c == 0 && byte != 0) {
                    writer.unknown();
                    continue;
                }
            } else {
                c = unitAt(stream, at);
            }
            if (c >= 0xD800 && c < 0xDC00) {
                high = char16_t(c);
                continue;
            }
            if (c >= 0xDC00 && c < 0xE000) {
                if (high == 0) {
                    writer.unknown();
                    continue;
                }
                c = 0x10000 + ((char32_t(high) - 0xD800) << 10) + (c - 0xDC00);
            } else if (high != 0) {
                writer.unknown();
            }
            high = 0;
            writer.put(c);
        }
    }
    writer.endStory();
}

bool piecesReadAsText(std::string_view stream, const std::vector<WordPiece>& pieces) {
    constexpr std::size_t SamplePerPiece = 2048;
    std::size_t seen = 0;
    std::size_t plausible = 0;
    for (const WordPiece& piece : pieces) {
        const std::uint64_t count =
            std::min<std::uint64_t>(piece.cpEnd - piece.cpStart, SamplePerPiece);
        for (std::uint64_t index = 0; index < count; ++index) {
            const std::uint64_t at = piece.offset + (piece.compressed ? index : 2 * index);
            if (at + (piece.compressed ? 1 : 2) > stream.size())
                break;
            if (piece.compressed) {
                const auto byte = std::uint8_t(stream[at]);
                ++seen;
                plausible += looksLikeTextByte(byte);
            } else {
                const std::uint16_t unit = unitAt(stream, at);
                ++seen;
                plausible += looksLikeText(unit) && plausibleUnit(unit);
            }
        }
    }
    // Zeros count against: lost text, or a header's empty fields.
    return seen < 16 || plausible * 5 >= seen * 3;
}

void writeGuessedText(std::string_view region, std::size_t minimumRun, WordTextWriter& writer) {
    RunFilter filter(minimumRun, writer);
    std::size_t at = 0;
    while (at < region.size()) {
        const std::size_t before = at;
        if (utf16At(region, at)) {
            while (at + 2 <= region.size()) {
                const std::uint16_t unit = unitAt(region, at);
                if (!looksLikeText(unit) ||
                    (isPrintableAscii(unit & 0xFF) && isPrintableAscii(unit >> 8)) ||
                    (filter.strict() && !plausibleUnit(unit)))
                    break;
                filter.put(unit);
                at += 2;
            }
            if (at != before)
                continue;
        }
        const auto byte = std::uint8_t(region[at++]);
        if (looksLikeTextByte(byte))
            filter.put(byte >= 0x20 ? windows1252().decode(byte) : byte);
        else
            filter.broken();
    }
    filter.flush();
    writer.endStory();
}

}  // namespace glimwick::recovery
