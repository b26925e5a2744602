/*
 * Turns RTF tokens into lines of text, keeping a stack of groups whose settings pass from outer to
 * inner. Body text goes to the main lines, while footnotes and comments are held until the
 * paragraph beside them ends. Skipped groups are watched for paragraph marks, which show that a
 * closing brace was lost and the body has resumed. Text whose role is still open is buffered: an
 * entry before the body, a run inside a table, or a whole block destination, each later released
 * or dropped. The tokenizer's calls must arrive in document order, and finish must come last to
 * release what is pending.
 */
#include "recovery/rtf/RtfTextExtractor.h"

#include <algorithm>
#include <cctype>

namespace glimwick::recovery {

namespace {

// These need two bytes for many characters, while CodePage decodes single bytes, so hexByte counts
// their bytes as unreadable.
bool isDoubleByteCodePage(std::uint16_t number) {
    return number == 932 || number == 936 || number == 949 || number == 950 || number == 1361;
}

}  // namespace

// Keeps lines back until flush or discard. When the next one does not fit, overflowGoesOn_ chooses
// between sending everything on early, in order, and dropping the line.
void HeldLines::line(std::string_view utf8) {
    if (held_.size() + utf8.size() > MaxHeldBytes) {
        if (!overflowGoesOn_)
            return;
        flush();
        sink_.line(utf8);
        return;
    }
    held_.append(utf8);
    // The separator flush splits on. An empty line is kept too: "a" and "" are stored as "a\n\n"
    // and come out as two lines.
    held_.push_back('\n');
}

void HeldLines::flush() {
    std::size_t start = 0;
    for (std::size_t end = held_.find('\n'); end != std::string::npos;
         start = end + 1, end = held_.find('\n', start))
        sink_.line(std::string_view(held_).substr(start, end - start));
    held_.clear();
}

RtfTextExtractor::RtfTextExtractor(LineSink& sink, bool midway)
    : main_(sink),
      asideLines_(sink, true),
      aside_(asideLines_),
      tentativeLines_(sink, false),
      tentative_(tentativeLines_) {
    // A start in the middle is treated as the inside of a table whose end was lost: text is held,
    // not shown, until a paragraph mark proves it to be the body.
    if (midway) {
        tableRun_.push_back(UnknownMark);  // what comes first may be half a word
        // At depth 0 the text and control words would be ignored as coming before the document.
        depth_ = 1;
        stack_[0].content = Content::Skipped;
        stack_[0].skipKind = RtfWord::TableDestination;
    }
}

void RtfTextExtractor::groupOpen() {
    fallbackLeft_ = 0;
    tableRun_.clear();
    ++seen_;
    // Groups beyond the limit are just counted, so that their closing braces still match and the
    // stack stays in step.
    if (depth_ == MaxDepth) {
        ++overflow_;
        return;
    }
    // The new group starts with its parent's settings, so a change of font or hiding ends with the
    // group that made it.
    Group group = depth_ > 0 ? top() : Group{};
    group.fresh = true;
    group.starred = false;
    stack_[depth_++] = group;
}

// Returns false when the outermost group closes. That group stays on the stack, so that goOn can
// carry on with its settings if the brace proves stray.
bool RtfTextExtractor::groupClose() {
    fallbackLeft_ = 0;
    ++seen_;
    if (overflow_ > 0) {
        --overflow_;
        return true;
    }
    if (depth_ <= 1) {
        documentClosed_ = true;
        return false;
    }
    // Text before the body is a table entry if it ends in a semicolon: "Arial; " is dropped, "Dear
    // Sir" is released.
    if (entryDepth_ == depth_) {
        const auto last = entry_.find_last_not_of(U" \t");
        releaseEntry(last == std::u32string::npos || entry_[last] != U';');
    }
    if (depth_ == tentativeDepth_)
        endTentative(false);  // it ended as it should: not the body
    const Group closed = top();
    --depth_;
    // Leaving a footnote or comment ends its last line, or the next one would run on from it.
    if (closed.aside && !top().aside)
        aside_.endLine();
    // \deff usually comes before the font table, so the default font's code page can be looked up
    // only now.
    if (closed.content == Content::FontTable && top().content != Content::FontTable)
        top().codePage = fonts_.of(defaultFont_);
    return true;
}

// Called when RTF follows the closing brace. If no group was ever open, one is made, since text at
// depth 0 is ignored.
void RtfTextExtractor::goOn() {
    documentClosed_ = false;
    ++reopenings_;
    if (depth_ == 0)
        depth_ = 1;
}

void RtfTextExtractor::finish(bool cutMidWord) {
    if (depth_ == 0)
        return;
    if (cutMidWord)
        putUnknown();
    // The block destination never closed. Only if it gathered enough text is it taken for the
    // body.
    if (tentativeDepth_ != 0)
        endTentative(tentativeCharacters_ > BlockDestinationText);
    bodyStarts();
    main_.endLine();
    aside_.endLine();
    // Held footnotes and comments go out after the last main line, as they do at a line break.
    asideLines_.flush();
}

void RtfTextExtractor::skipAs(RtfWord kind) {
    Group& group = top();
    group.content = Content::Skipped;
    group.skipKind = kind;
    // seen_ counts the source read so far; the distance from here later tells whether a block
    // destination has run on too long.
    group.skipSince = seen_;
}

void RtfTextExtractor::enterDestination(RtfWordMeaning meaning, std::string_view name) {
    Group& group = top();
    if (group.content == Content::UnicodeAlternative && name == "ud") {
        group.content = Content::Text;
        return;
    }
    if (group.content != Content::Text) {
        // Inside skipped data everything is skipped; the innermost
        // destination tells what may show that its end was lost.
        if (meaning.word >= RtfWord::TableDestination) {
            group.skipKind = meaning.word;
            group.skipSince = seen_;
        }
        return;
    }
    switch (meaning.word) {
        case RtfWord::TextDestination:
            break;
        case RtfWord::AsideDestination:
            group.aside = true;
            break;
        case RtfWord::FontTable:
            skipAs(RtfWord::TableDestination);
            // Set after skipAs, which would overwrite it with Skipped. The skip kind stays, so a
            // font table that lost its end is recognised like any other table.
            group.content = Content::FontTable;
            break;
        case RtfWord::UnicodeAlternative:
            skipAs(RtfWord::InlineDestination);
            group.content = Content::UnicodeAlternative;
            break;
        default:
            skipAs(meaning.word);
            // The text of a block destination is gathered in case it proves to be the body. Nested
            // ones join the outermost, whose depth is remembered; 0 means there is none.
            if (meaning.word == RtfWord::BlockDestination && tentativeDepth_ == 0) {
                tentativeDepth_ = depth_;
                tentativeCharacters_ = 0;
            }
            break;
    }
}

// Ends the gathering of a block destination's text: kept, it goes to the sink after the unfinished
// main line; otherwise it is thrown away.
void RtfTextExtractor::endTentative(bool keep) {
    tentative_.endLine();
    if (keep) {
        main_.endLine();
        tentativeLines_.flush();
    } else {
        tentativeLines_.discard();
    }
    tentativeDepth_ = 0;
}

// A destination whose closing brace was lost would swallow the rest of the
// document; paragraph marks it can never hold show that body text goes on.
void RtfTextExtractor::resyncIfBodyShows(std::string_view name, RtfWord word) {
    const Group& group = top();
    if (group.content == Content::Text)
        return;
    // Other breaks, such as \cell or \line, prove nothing here.
    const bool paragraphEnd = word == RtfWord::Break && (name == "par" || name == "sect");
    bool body = false;
    switch (group.skipKind) {
        case RtfWord::TableDestination:
        case RtfWord::DataDestination:
            body = paragraphEnd || word == RtfWord::ParagraphReset;
            break;
        case RtfWord::InlineDestination:
            // \pard alone is not enough for these, unlike for tables and data.
            body = paragraphEnd;
            break;
        default:
            // Block destinations do hold paragraphs, so a mark counts only once the group has run
            // on too long or gathered too much text.
            body = (paragraphEnd || word == RtfWord::ParagraphReset) &&
                   (seen_ - group.skipSince > BlockDestinationBound ||
                    (tentative() && tentativeCharacters_ > BlockDestinationText));
            break;
    }
    if (!body)
        return;
    ++resyncs_;
    if (tentativeDepth_ != 0)
        endTentative(true);  // what it held was the body
    // Changes all open groups, not just the top one; otherwise the next closing brace would return
    // to a skipped parent.
    for (std::size_t i = 0; i < depth_; ++i) {
        stack_[i].content = Content::Text;
        stack_[i].skipKind = RtfWord::None;
    }
    releaseTableRun(paragraphEnd);
}

bool RtfTextExtractor::inTable() {
    const Group& group = top();
    return group.content != Content::Text && group.skipKind == RtfWord::TableDestination &&
           !group.hidden;
}

// Remembers what follows the last semicolon of a table, in case it is body text: "Arial;and so on"
// leaves "and so on". Bytes that need decoding are kept as marks.
void RtfTextExtractor::holdTableText(std::string_view run) {
    for (const char byte : run) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == ';') {
            tableRun_.clear();  // the end of an entry: a name
        } else if (c == '\r' || c == '\n') {
            continue;
        } else if (fallbackLeft_ > 0) {
            --fallbackLeft_;
        } else if (tableRun_.size() < MaxTableRun) {
            const char32_t held = (c >= 0x20 && c < 0x7F) || c == '\t' ? char32_t(c) : UnknownMark;
            // A stretch of lost bytes is one mark.
            if (held != UnknownMark || tableRun_.empty() || tableRun_.back() != UnknownMark)
                tableRun_.push_back(held);
        }
    }
}

// The text a table held since its last entry, when the table proves to be
// the body whose paragraph it ends: the rest of a paragraph after lost bytes.
// Hex digits alone are the data of a picture.
void RtfTextExtractor::releaseTableRun(bool endsParagraph) {
    // Needs one character that is neither blank nor a hex digit: "ffd8 00" is dropped, "so on" is
    // kept. Marks are ruled out first, so isxdigit gets the ASCII that was held.
    const bool text = std::any_of(tableRun_.begin(), tableRun_.end(), [](char32_t c) {
        return c != UnknownMark && !std::isxdigit(int(c)) && c != U' ' && c != U'\t';
    });
    if (text) {
        for (const char32_t c : tableRun_) {
            if (c == UnknownMark)
                builder().unknown();
            else
                builder().append(c);
        }
        // After \par the caller's line break ends the line; after \pard nothing else would.
        if (!endsParagraph)
            builder().endLine();
    }
    tableRun_.clear();
}

void RtfTextExtractor::controlWord(std::string_view name, std::int32_t parameter) {
    if (depth_ == 0)
        return;  // nothing before the opening brace
    seen_ += name.size() + 1;
    const RtfWordMeaning meaning = meaningOf(name);
    Group& group = top();
    const bool hasParameter = parameter != NoParameter;
    // Destinations count at the start of a group or after \*. Blanks and other control words
    // before them do no harm, as only visible or unreadable text ends fresh.
    if (meaning.word >= RtfWord::TextDestination) {
        if (group.fresh || group.starred)
            enterDestination(meaning, name);
        group.starred = false;
        return;
    }
    if (group.starred) {
        // An ignorable destination this reader does not know.
        group.starred = false;
        // Skipped as a block destination, but its text is not gathered, so only the distance rule
        // can end it early.
        if (group.fresh && group.content == Content::Text)
            skipAs(RtfWord::BlockDestination);
        return;
    }
    // Comes before the word is carried out, so that a \par which ends the skipping also breaks the
    // line. group refers to the stack entry and sees the change.
    resyncIfBodyShows(name, meaning.word);
    // \pard or \sectd in visible text settles that the body has begun, and releases a waiting
    // entry.
    if (meaning.word == RtfWord::ParagraphReset && group.content == Content::Text)
        bodyStarts();
    switch (meaning.word) {
        case RtfWord::None:
            break;
        case RtfWord::Break:
            lineBreak();
            break;
        case RtfWord::Character:
            emit(meaning.value);
            break;
        case RtfWord::Tab:
            emit(U'\t');
            break;
        case RtfWord::Unicode:
            emitUnicode(parameter);
            break;
        case RtfWord::UnicodeSkip:
            if (hasParameter)
                group.unicodeSkip = std::uint8_t(std::clamp(parameter, 0, 8));
            break;
        case RtfWord::AnsiCodePage:
            // The range check keeps the conversion to 16 bits from wrapping round to another page.
            if (hasParameter && parameter > 0 && parameter < 65536)
                documentCodePage_ = std::uint16_t(parameter);
            break;
        case RtfWord::DocumentCharset:
            documentCodePage_ = std::uint16_t(meaning.value);
            break;
        case RtfWord::Font:
            if (!hasParameter)
                break;
            // Inside the font table \f names the entry being defined; elsewhere it selects a font.
            // An unknown font gives 0, which leaves the choice to the document's code page.
            if (group.content == Content::FontTable)
                fontEntry_ = parameter;
            else
                group.codePage = fonts_.of(parameter);
            break;
        case RtfWord::FontCharset:
            if (hasParameter && group.content == Content::FontTable)
                fonts_.set(fontEntry_, codePageOfCharset(parameter));
            break;
        case RtfWord::FontCodePage:
            if (hasParameter && group.content == Content::FontTable && parameter > 0 &&
                parameter < 65536)
                fonts_.set(fontEntry_, std::uint16_t(parameter));
            break;
        case RtfWord::DefaultFont:
            if (hasParameter)
                defaultFont_ = parameter;
            break;
        case RtfWord::Plain:
            group.codePage = fonts_.of(defaultFont_);
            group.hidden = false;
            break;
        case RtfWord::Hidden:
            // \v hides what follows in the group, \v0 shows it again.
            group.hidden = !hasParameter || parameter != 0;
            break;
        default:
            break;
    }
}

void RtfTextExtractor::controlSymbol(char symbol) {
    if (depth_ == 0)
        return;  // nothing before the opening brace
    seen_ += 2;
    switch (symbol) {
        case '*':
            top().starred = true;
            return;
        case '~':
            emit(0x00A0);
            return;
        case '_':
            emit(0x2011);
            return;
        case '\\':
        case '{':
        case '}':
            emit(char32_t(symbol));
            return;
        case '\r':
        case '\n':
            // A backslash before a line end means the same as \par, so it can also end a skipped
            // destination.
            resyncIfBodyShows("par", RtfWord::Break);
            lineBreak();
            return;
        default:
            return;  // \- optional hyphen, \: index subentry, \| formula
    }
}

void RtfTextExtractor::hexByte(std::uint8_t value) {
    if (depth_ == 0)
        return;  // nothing before the opening brace
    seen_ += 4;
    if (!showing()) {
        if (fallbackLeft_ > 0)
            --fallbackLeft_;
        else if (inTable() && tableRun_.size() < MaxTableRun)
            tableRun_.push_back(UnknownMark);  // a letter not worth decoding here
        return;
    }
    if (fallbackLeft_ > 0) {
        --fallbackLeft_;
        return;
    }
    if (value < 0x20) {
        if (value == '\t')
            emit(U'\t');
        return;
    }
    // The font's code page comes first, then the document's. Double-byte pages and undefined bytes
    // end up as 0, which marks the byte as unreadable.
    const std::uint16_t number = top().codePage ? top().codePage : documentCodePage_;
    const char32_t c = isDoubleByteCodePage(number) ? 0 : codePage(number).decode(value);
    if (c == 0)
        unreadable();
    else
        emit(c);
}

void RtfTextExtractor::badHex() {
    if (depth_ == 0)
        return;  // nothing before the opening brace
    seen_ += 2;
    if (showing())
        unreadable();
}

bool RtfTextExtractor::text(std::string_view run) {
    if (depth_ == 0)
        return true;  // nothing before the opening brace
    seen_ += run.size();
    // Checked even in skipped groups, so that binary bytes after a cut document are noticed
    // wherever the cut fell.
    if (foreignBytes_.seen(run)) {
        foreign_ = true;
        return false;
    }
    if (!showing()) {
        if (inTable())
            holdTableText(run);
        fallbackLeft_ = 0;
        return true;
    }
    for (const char byte : run) {
        const auto c = static_cast<unsigned char>(byte);
        // Line ends in the source only wrap the RTF; breaks in the text come as control words.
        if (c == '\r' || c == '\n')
            continue;
        if (fallbackLeft_ > 0) {
            --fallbackLeft_;
            continue;
        }
        if ((c >= 0x20 && c < 0x7F) || c == '\t')
            emit(c);
        else
            unreadable();  // RTF writers escape these: a raw one is damage
    }
    return true;
}

void RtfTextExtractor::lineBreak() {
    if (tentative()) {
        tentative_.endLine();
        return;
    }
    if (top().content != Content::Text)
        return;
    lastWasWordCharacter_ = false;
    highSurrogate_ = 0;
    bodyStarts();
    if (top().aside) {
        aside_.endLine();
    } else {
        main_.endLine();
        // Footnotes and comments follow the paragraph they stand beside.
        asideLines_.flush();
    }
}

void RtfTextExtractor::emit(char32_t c) {
    if (!showing() || (c < 0x20 && c != U'\t'))
        return;  // control characters (from \uN) stand for no text
    Group& group = top();
    if (c != U' ' && c != U'\t')
        group.fresh = false;
    if (tentative())
        ++tentativeCharacters_;
    // A character arrived while the first half of a surrogate pair was still waiting. emitUnicode
    // clears that half before it emits a complete pair.
    if (highSurrogate_ != 0) {
        highSurrogate_ = 0;
        putUnknown();  // half a pair
    }
    // Table entries sit in inner groups, so a character directly in the outermost one belongs to
    // the body.
    if (beforeBody_ && depth_ == 1)
        bodyStarts();
    put(c);
    lastWasWordCharacter_ = isWordCharacter(c);
}

// Before the body, characters gather in entry_ until its group closes or a break shows what they
// are. An entry that outgrows its limit is taken for body text.
void RtfTextExtractor::put(char32_t c) {
    if (beforeBody_ && !top().aside && !tentative()) {
        if (entryDepth_ == 0)
            entryDepth_ = depth_;
        if (entry_.size() < MaxEntryCharacters) {
            entry_.push_back(c);
            return;
        }
        bodyStarts();
    }
    builder().append(c);
}

void RtfTextExtractor::putUnknown() {
    if (entryDepth_ != 0 && !tentative())
        entry_.push_back(UnknownMark);
    else
        builder().unknown();
}

// May be called repeatedly: once the entry is released, there is nothing left to send.
void RtfTextExtractor::bodyStarts() {
    beforeBody_ = false;
    releaseEntry(true);
}

void RtfTextExtractor::releaseEntry(bool keep) {
    for (std::size_t i = 0; keep && i < entry_.size(); ++i) {
        if (entry_[i] == UnknownMark)
            builder().unknown();
        else
            builder().append(entry_[i]);
    }
    entry_.clear();
    entryDepth_ = 0;
}

void RtfTextExtractor::emitUnicode(std::int32_t parameter) {
    // A missing or impossible number shows nothing and sets no new skip, so the fallback
    // characters after it can stand in.
    if (parameter == NoParameter || parameter < -32768 || parameter > 65535)
        return;
    // RTF writes units above 32767 as negative numbers: -3913 is 61623, or 0xF0B7.
    const auto unit = char16_t(parameter < 0 ? parameter + 65536 : parameter);
    const bool shown = showing();
    if (!shown && inTable() && tableRun_.size() < MaxTableRun)
        tableRun_.push_back(UnknownMark);
    if (shown) {
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (highSurrogate_ != 0)
                putUnknown();
            highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            if (highSurrogate_ == 0) {
                unreadable();
            } else {
                // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                const char32_t c =
                    0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
                highSurrogate_ = 0;
                emit(c);
            }
        } else {
            emit(unit);
        }
    }
    // Set even for hidden or skipped text, because its fallback follows all the same.
    fallbackLeft_ = top().unicodeSkip;
}

void RtfTextExtractor::unreadable() {
    ++unreadableBytes_;
    putUnknown();
    lastWasWordCharacter_ = false;
    top().fresh = false;
}

std::uint16_t FontCodePages::of(std::int32_t font) const {
    const auto found = std::lower_bound(fonts_.begin(), fonts_.end(), font,
                                        [](const std::pair<std::int32_t, std::uint16_t>& entry,
                                           std::int32_t f) { return entry.first < f; });
    return found != fonts_.end() && found->first == font ? found->second : 0;
}

// The list stays sorted for the binary search in of. A later code page for the same font replaces
// the earlier one; when the list is full, new fonts are left out.
void FontCodePages::set(std::int32_t font, std::uint16_t codePage) {
    const auto found = std::lower_bound(fonts_.begin(), fonts_.end(), font,
                                        [](const std::pair<std::int32_t, std::uint16_t>& entry,
                                           std::int32_t f) { return entry.first < f; });
    if (found != fonts_.end() && found->first == font)
        found->second = codePage;
    else if (fonts_.size() < MaxFonts)
        fonts_.insert(found, {font, codePage});
}

// Counts high bytes in consecutive blocks, carried over from call to call, and returns true when a
// full block reaches the limit. A few damaged bytes do not trip it.
bool ForeignBytes::seen(std::string_view text) {
    for (const char byte : text) {
        highBytes_ += static_cast<unsigned char>(byte) >= 0x80;
        if (++bytes_ == Window) {
            if (highBytes_ >= HighBytes)
                return true;
            bytes_ = highBytes_ = 0;
        }
    }
    return false;
}

// Keeps the last page used, since neighbouring bytes tend to share one. A call with another number
// overwrites what an earlier reference points to.
const CodePage& RtfTextExtractor::codePage(std::uint16_t number) {
    if (cachedCodePage_.number() != number)
        cachedCodePage_ = CodePage(number);
    return cachedCodePage_;
}

}  // namespace glimwick::recovery
