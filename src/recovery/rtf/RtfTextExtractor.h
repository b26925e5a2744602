#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recovery/LineBuilder.h"
#include "recovery/LineSink.h"
#include "recovery/rtf/CodePages.h"
#include "recovery/rtf/RtfControlWords.h"
#include "recovery/rtf/RtfTokenizer.h"

namespace glimwick::recovery {

// Lines kept back until their fate is known: the text of a footnote or
// comment, which RTF holds inside its paragraph, until that paragraph has
// ended; the text of a destination that may turn out to be the body.
// Bounded: past the bound, lines go straight on, or are dropped.
class HeldLines final : public LineSink {
public:
    static constexpr std::size_t MaxHeldBytes = 256 * 1024;

    HeldLines(LineSink& sink, bool overflowGoesOn) : sink_(sink), overflowGoesOn_(overflowGoesOn) {}
    void line(std::string_view utf8) override;
    void flush();
    void discard() { held_.clear(); }

private:
    LineSink& sink_;
    bool overflowGoesOn_;
    std::string held_;  // lines, each ended by '\n'
};

// The code page of each font of a document's font table.
class FontCodePages {
public:
    static constexpr std::size_t MaxFonts = 4096;

    void set(std::int32_t font, std::uint16_t codePage);
    // 0 when the font has none of its own (the document's applies).
    std::uint16_t of(std::int32_t font) const;

private:
    std::vector<std::pair<std::int32_t, std::uint16_t>> fonts_;  // sorted by font number
};

// RTF is 7-bit text: a stretch of text dense with bytes beyond ASCII is
// something else (a cut document's next neighbour on a disk).
class ForeignBytes {
public:
    static constexpr std::uint32_t Window = 4096;
    static constexpr std::uint32_t HighBytes = Window * 2 / 5;

    // Returns true once the text seen reads as something else.
    bool seen(std::string_view text);

private:
    std::uint32_t bytes_ = 0;
    std::uint32_t highBytes_ = 0;
};

// Turns RTF tokens into lines: the text of the body, headers, footers,
// footnotes, comments and field results; tables, pictures, field
// instructions and list labels left out. Survives damage: a destination
// whose end is lost gives way to the body text after it, a stray closing
// brace is for its caller to judge.
class RtfTextExtractor final : public RtfTokenHandler {
public:
    // midway: the document's start is lost; what comes first is taken for
    // a table until body text shows.
    RtfTextExtractor(LineSink& sink, bool midway);

    void groupOpen() override;
    bool groupClose() override;
    void controlWord(std::string_view name, std::int32_t parameter) override;
    void controlSymbol(char symbol) override;
    void hexByte(std::uint8_t value) override;
    void badHex() override;
    bool text(std::string_view run) override;

    // The brace that closes the document came (groupClose returned false).
    bool documentClosed() const { return documentClosed_; }
    // That brace was not the end after all: the document goes on.
    void goOn();
    // No more tokens. cutMidWord: the input stopped inside a word or token.
    void finish(bool cutMidWord);

    // What followed was not RTF (text dense with bytes beyond ASCII): the
    // document ended before it, cut short.
    bool foreign() const { return foreign_; }
    bool cutMidWord() const { return lastWasWordCharacter_; }
    unsigned resyncs() const { return resyncs_; }
    unsigned reopenings() const { return reopenings_; }
    std::uint64_t unreadableBytes() const { return unreadableBytes_; }

private:
    static constexpr std::size_t MaxDepth = 256;
    // A destination of paragraphs that are not the body may hold \par; only
    // when it has gone on this long, or shown this much text, is its end
    // taken for lost.
    static constexpr std::uint64_t BlockDestinationBound = 16 * 1024;
    static constexpr std::uint64_t BlockDestinationText = 600;

    enum class Content : std::uint8_t { Text, Skipped, FontTable, UnicodeAlternative };

    struct Group {
        Content content = Content::Text;
        RtfWord skipKind = RtfWord::None;  // what began the skipping
        bool aside = false;
        bool hidden = false;
        bool fresh = true;  // nothing shown yet: a destination word may still come
        bool starred = false;
        std::uint8_t unicodeSkip = 1;
        std::uint16_t codePage = 0;  // 0: the document's
        std::uint64_t skipSince = 0;
    };

    Group& top() { return stack_[depth_ - 1]; }
    // Inside a destination of paragraphs that are not the body (page
    // styles, separators): its text is held, in case its end was lost and
    // it is the body.
    bool tentative() {
        return tentativeDepth_ != 0 && top().content == Content::Skipped &&
               top().skipKind == RtfWord::BlockDestination;
    }
    LineBuilder& builder() { return tentative() ? tentative_ : top().aside ? aside_ : main_; }
    bool showing() { return (top().content == Content::Text || tentative()) && !top().hidden; }

    void enterDestination(RtfWordMeaning meaning, std::string_view name);
    void skipAs(RtfWord kind);
    void resyncIfBodyShows(std::string_view name, RtfWord word);
    void lineBreak();
    void emit(char32_t c);
    void put(char32_t c);
    void putUnknown();
    void bodyStarts();
    void releaseEntry(bool keep);
    void endTentative(bool keep);
    bool inTable();
    void holdTableText(std::string_view run);
    void releaseTableRun(bool endsParagraph);
    void emitUnicode(std::int32_t parameter);
    void unreadable();
    const CodePage& codePage(std::uint16_t number);

    LineBuilder main_;
    HeldLines asideLines_;
    LineBuilder aside_;
    HeldLines tentativeLines_;
    LineBuilder tentative_;
    std::size_t tentativeDepth_ = 0;  // the group that began it; 0 when none
    std::uint64_t tentativeCharacters_ = 0;
    std::array<Group, MaxDepth> stack_{};
    std::size_t depth_ = 0;
    std::size_t overflow_ = 0;  // groups opened beyond MaxDepth
    bool documentClosed_ = false;
    std::uint16_t documentCodePage_ = CodePage::Windows1252;
    CodePage cachedCodePage_{};
    FontCodePages fonts_;
    std::int32_t fontEntry_ = 0;
    std::int32_t defaultFont_ = 0;
    unsigned fallbackLeft_ = 0;  // \uc bytes still to pass over
    char16_t highSurrogate_ = 0;
    bool lastWasWordCharacter_ = false;
    std::uint64_t seen_ = 0;  // a measure of input read, for bounds
    unsigned resyncs_ = 0;
    unsigned reopenings_ = 0;
    std::uint64_t unreadableBytes_ = 0;
    ForeignBytes foreignBytes_;
    bool foreign_ = false;
    // Before the body, a group of text that ends in ';' is an entry of a
    // table whose opening brace was lost (a font or style name): held until
    // its group closes, dropped if it reads as one.
    static constexpr std::size_t MaxEntryCharacters = 512;
    static constexpr char32_t UnknownMark = 0xFFFFFFFF;
    bool beforeBody_ = true;
    std::u32string entry_;
    std::size_t entryDepth_ = 0;  // the group holding entry_; 0 when none
    // The text a table has held since its last entry or group: the rest of
    // a paragraph, should the table's end prove lost.
    static constexpr std::size_t MaxTableRun = 4096;
    std::u32string tableRun_;
};

}  // namespace glimwick::recovery
