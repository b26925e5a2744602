#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recovery/ContentSink.h"
#include "recovery/LineBuilder.h"

namespace glimwick::recovery {

// The text of XML and XHTML documents (word processors' document parts,
// e-book chapters, flat documents), read by a tolerant scanner that never
// needs well-formed input: text nodes in UTF-8 with entities and character
// references decoded; paragraphs, headings, list items and table rows end
// lines; tab and line-break elements kept; styles, metadata, settings,
// scripts, embedded binary data and deleted text left out. A document cut
// anywhere, inside a tag or an entity too, gives everything before the cut.
class XmlText : public ContentSink {
public:
    // What an element means for the text.
    enum class Element : std::uint8_t;

    explicit XmlText(LineSink& sink) : builder_(sink) {}

    void bytes(std::string_view data) override { take(data); }
    void unknown(std::size_t count) override;
    void end(bool cutShort) override;

    // As bytes(), but stops where the document ends: after its root element
    // closes, or at a byte that no XML text holds (NUL and the other
    // controls). Returns how many bytes belong to the document.
    std::size_t take(std::string_view data);
    bool ended() const { return ended_; }

private:
    enum class State {
        Text,
        Entity,
        TagStart,
        TagName,
        InTag,
        Bang,
        Comment,
        CData,
        Declaration,
        Instruction,
        // After lost bytes: text, or the rest of a tag whose start was
        // lost, until a '<' or a '>' tells which.
        Doubt
    };

    void textByte(unsigned char b);
    void plainText(std::string_view text, bool doubleSpace);
    void utf8Text(std::string_view utf8);
    void character(char32_t c);
    void poison();
    void entityEnd();
    void tagEnd(std::string_view name);
    void skippedTag(std::string_view name);
    void elementTag(Element element, std::string_view name);
    std::size_t wholeTag(std::string_view data, std::size_t at);
    // In text with no UTF-8 sequence under way, from data[at]: text as it
    // stands, well-formed characters beyond ASCII and tags whole in data go
    // by without the states. Returns where a byte needs them.
    std::size_t textRun(std::string_view data, std::size_t at);
    void bangByte(unsigned char b);
    // After lost bytes: a '>' ends the rest of a tag whose start was lost;
    // what was held is read again as text where it was.
    void heldEndsATag();
    void readHeldAsText();

    LineBuilder builder_;
    State state_ = State::Text;
    bool ended_ = false;
    bool pendingSpace_ = false;
    bool lineHasText_ = false;
    // UTF-8 decoding of text
    char32_t code_ = 0;
    int continuations_ = 0;
    int length_ = 0;  // of the sequence under way
    // the tag or entity being read
    std::string name_;
    std::string entity_;
    std::string doubt_;  // held in Doubt
    bool closing_ = false;
    bool selfClosing_ = false;
    char quote_ = 0;
    std::size_t tagBytes_ = 0;
    // comment, CDATA, declaration
    std::string bang_;
    std::size_t tail_ = 0;  // how much of the closing sequence has been seen
    int brackets_ = 0;
    // elements whose content is left out
    std::string skipName_;
    int skipDepth_ = 0;
    // the root element, whose end tag ends the document
    std::string rootName_;
    bool rootSeen_ = false;
};

}  // namespace glimwick::recovery
