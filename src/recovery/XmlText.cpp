#include "recovery/XmlText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glimwick::recovery {

enum class XmlText::Element : std::uint8_t { Inline, Block, Break, Skip, Tab, Space };

namespace {

constexpr std::size_t kMaxName = 64;
constexpr std::size_t kMaxEntity = 32;
// A tag never closed (a stray '<' in damaged bytes) is given up after this.
constexpr std::size_t kMaxTag = 1 << 20;
// Bytes after lost ones held as perhaps a tag's: past this, text. Lost
// bytes among them are marked by a control byte, which no XML text holds.
constexpr std::size_t kMaxDoubt = 4096;
constexpr char kLostMark = '\x01';

// What an element (by its local name, after any prefix) means for the
// text: paragraphs, headings, list items and table rows end lines; line
// breaks and tabs are kept; styles, settings, metadata, scripts, binary
// data, field codes and deleted text, and the roots of the parts that hold
// only such things, are left out. Sorted by name.
using Element = XmlText::Element;
constexpr std::pair<std::string_view, Element> kElements[] = {
    {"Fallback", Element::Skip},
    {"Properties", Element::Skip},
    {"Relationships", Element::Skip},
    {"Types", Element::Skip},
    {"automatic-styles", Element::Skip},
    {"binData", Element::Skip},
    {"binary-data", Element::Skip},
    {"blockquote", Element::Block},
    {"body", Element::Block},
    {"br", Element::Break},
    {"c", Element::Block},
    {"caption", Element::Block},
    {"container", Element::Skip},
    {"coreProperties", Element::Skip},
    {"cr", Element::Break},
    {"dd", Element::Block},
    {"delInstrText", Element::Skip},
    {"delText", Element::Skip},
    {"div", Element::Block},
    {"dl", Element::Block},
    {"document-meta", Element::Skip},
    {"document-settings", Element::Skip},
    {"document-styles", Element::Skip},
    {"dt", Element::Block},
    {"endnotePr", Element::Skip},
    {"font-face-decls", Element::Skip},
    {"fonts", Element::Skip},
    {"forms", Element::Skip},
    {"h", Element::Block},
    {"h1", Element::Block},
    {"h2", Element::Block},
    {"h3", Element::Block},
    {"h4", Element::Block},
    {"h5", Element::Block},
    {"h6", Element::Block},
    {"handoutMaster", Element::Skip},
    {"head", Element::Skip},
    {"hr", Element::Block},
    {"instrText", Element::Skip},
    {"li", Element::Block},
    {"line-break", Element::Break},
    {"list-item", Element::Block},
    {"manifest", Element::Skip},
    {"meta", Element::Skip},
    {"metadata", Element::Skip},
    {"ncx", Element::Skip},
    {"notesMaster", Element::Skip},
    {"numbering", Element::Skip},
    {"ol", Element::Block},
    {"p", Element::Block},
    {"package", Element::Skip},
    {"pre", Element::Block},
    {"row", Element::Block},
    {"s", Element::Space},
    {"script", Element::Skip},
    {"scripts", Element::Skip},
    {"section", Element::Block},
    {"sequence-decls", Element::Skip},
    {"settings", Element::Skip},
    {"si", Element::Block},
    {"sldLayout", Element::Skip},
    {"sldMaster", Element::Skip},
    {"style", Element::Skip},
    {"styleSheet", Element::Skip},
    {"styles", Element::Skip},
    {"tab", Element::Tab},
    {"table", Element::Block},
    {"tbl", Element::Block},
    {"tc", Element::Block},
    {"td", Element::Block},
    {"th", Element::Block},
    {"theme", Element::Skip},
    {"tr", Element::Block},
    {"tracked-changes", Element::Skip},
    {"txbxContent", Element::Block},
    {"ul", Element::Block},
    {"webSettings", Element::Skip},
};

// The table by first character, for a lookup of a few comparisons.
struct ElementIndex {
    std::array<std::uint8_t, 129> start{};  // kElements sorted: [start[c], start[c + 1])
    // The lengths of the names that start with c, a bit each: most names
    // of a document are told inline by this alone.
    std::array<std::uint32_t, 128> lengths{};
};

constexpr ElementIndex makeElementIndex() {
    ElementIndex index{};
    std::size_t at = 0;
    for (std::size_t c = 0; c <= 128; ++c) {
        while (at < std::size(kElements) && static_cast<unsigned char>(kElements[at].first[0]) < c)
            ++at;
        index.start[c] = static_cast<std::uint8_t>(at);
    }
    for (const auto& [name, element] : kElements)
        index.lengths[static_cast<unsigned char>(name[0])] |= std::uint32_t(1) << name.size();
    return index;
}

constexpr bool sortedByName() {
    for (std::size_t i = 1; i < std::size(kElements); ++i) {
        if (!(kElements[i - 1].first < kElements[i].first))
            return false;
    }
    return true;
}
static_assert(sortedByName(), "the element table must stay sorted");

constexpr ElementIndex kElementIndex = makeElementIndex();

Element elementOf(std::string_view local) {
    if (local.empty() || static_cast<unsigned char>(local[0]) >= 128)
        return Element::Inline;
    const auto c = static_cast<unsigned char>(local[0]);
    if (local.size() >= 32 || (kElementIndex.lengths[c] >> local.size() & 1) == 0)
        return Element::Inline;
    for (std::size_t i = kElementIndex.start[c]; i < kElementIndex.start[c + 1]; ++i) {
        const std::string_view name = kElements[i].first;
        if (name.size() != local.size())
            continue;
        std::size_t k = 1;  // the first characters agree
        while (k < name.size() && name[k] == local[k])
            ++k;
        if (k == name.size())
            return kElements[i].second;
    }
    return Element::Inline;
}

std::string_view localName(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool isSpace(unsigned char b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

constexpr bool nameByte(unsigned b) {
    return unsigned((b | 0x20) - 'a') < 26u || unsigned(b - '0') < 10u || b == ':' || b == '_' ||
           b == '-' || b == '.' || b >= 0x80;
}

// The bytes of names, looked up: a name is read a byte at a time.
struct NameBytes {
    bool is[256] = {};
    constexpr NameBytes() {
        for (unsigned b = 0; b < 256; ++b)
            is[b] = nameByte(b);
    }
};
constexpr NameBytes kNameBytes;

bool isNameByte(unsigned char b) {
    return kNameBytes.is[b];
}

// Stretches found a block of bytes at a time, so that text and the inside
// of tags go by in bulk rather than byte by byte.

// The length of the stretch at the start of data of bytes that are text as
// they stand: printable ASCII other than '<' and '&'. doubleSpace: it holds
// two spaces in a row, which collapse.
std::size_t plainStretch(std::string_view data, bool& doubleSpace) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    std::size_t i = 0;
    bool previousSpace = false;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' '), del = _mm_set1_epi8(0x7F);
    const __m128i open = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Below 0x20 as signed bytes: the controls, and every byte beyond ASCII.
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del)),
                         _mm_or_si128(_mm_cmpeq_epi8(x, open), _mm_cmpeq_epi8(x, amp)));
        const unsigned stop = unsigned(_mm_movemask_epi8(special));
        const unsigned spaces = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, space)));
        const unsigned before = stop ? (1u << __builtin_ctz(stop)) - 1 : 0xFFFFu;
        doubleSpace = doubleSpace || (spaces & ((spaces << 1) | unsigned(previousSpace)) & before);
        if (stop)
            return i + std::size_t(__builtin_ctz(stop));
        previousSpace = spaces >> 15;
    }
#endif
    for (; i < n; ++i) {
        const unsigned b = p[i];
        if (b < 0x20 || b >= 0x7F || b == '<' || b == '&')
            break;
        doubleSpace = doubleSpace || (b == ' ' && previousSpace);
        previousSpace = b == ' ';
    }
    return i;
}

// The length of the stretch at the start of data of characters beyond ASCII
// in well-formed UTF-8 (shortest forms, no surrogates, nothing past U+10FFFF).
std::size_t utf8Stretch(std::string_view data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned b = p[i];
        std::size_t length = 0;
        unsigned low = 0x80, high = 0xBF;  // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            break;
        }
        if (i + length > n || p[i + 1] < low || p[i + 1] > high)
            break;
        bool whole = true;
        for (std::size_t k = 2; k < length; ++k)
            whole = whole && (p[i + k] & 0xC0) == 0x80;
        if (!whole)
            break;
        i += length;
    }
    return i;
}

// Inside a tag: the length of the stretch at the start of data up to the
// first byte that matters there: '>', a quote, a control or a line end.
std::size_t tagStretch(std::string_view data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i close = _mm_set1_epi8('>'), quote = _mm_set1_epi8('"');
    const __m128i apostrophe = _mm_set1_epi8('\''), del = _mm_set1_epi8(0x7F);
    const __m128i minusOne = _mm_set1_epi8(-1), space = _mm_set1_epi8(' ');
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i control =
            _mm_and_si128(_mm_cmpgt_epi8(x, minusOne), _mm_cmplt_epi8(x, space));
        const __m128i stop =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, close), _mm_cmpeq_epi8(x, quote)),
                         _mm_or_si128(_mm_cmpeq_epi8(x, apostrophe),
                                      _mm_or_si128(control, _mm_cmpeq_epi8(x, del))));
        const unsigned mask = unsigned(_mm_movemask_epi8(stop));
        if (mask)
            return i + std::size_t(__builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i) {
        const unsigned b = p[i];
        if (b == '>' || b == '"' || b == '\'' || b < 0x20 || b == 0x7F)
            break;
    }
    return i;
}

// Scans the inside of a tag from data[from]: up to its '>' outside quotes,
// a control byte (no XML holds one), or the end of data, whichever comes
// first; returns where it stopped. quote: the quote open, if any;
// selfClosing: the last byte outside quotes but spaces is '/'.
std::size_t scanTagBody(std::string_view data, std::size_t from, char& quote, bool& selfClosing) {
    std::size_t j = from;
    while (j < data.size()) {
        const std::size_t stop = j + tagStretch(data.substr(j));
        if (quote == 0) {
            std::size_t end = stop;
            while (end > j && isSpace(static_cast<unsigned char>(data[end - 1])))
                --end;
            if (end > j)
                selfClosing = data[end - 1] == '/';
        }
        if (stop == data.size())
            return stop;
        const auto c = static_cast<unsigned char>(data[stop]);
        if ((c < 0x20 && !isSpace(c)) || c == 0x7F || (c == '>' && quote == 0))
            return stop;
        if (quote != 0) {
            if (c == static_cast<unsigned char>(quote))
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = char(c);
        }
        j = stop + 1;
    }
    return j;
}

struct NamedEntity {
    std::string_view name;
    char32_t code;
};
// The XML entities and the HTML ones that e-books and web pages use most.
constexpr NamedEntity kEntities[] = {
    {"AElig", 0xC6},   {"Aacute", 0xC1},  {"Agrave", 0xC0},   {"Auml", 0xC4},    {"Ccedil", 0xC7},
    {"Eacute", 0xC9},  {"Egrave", 0xC8},  {"Ouml", 0xD6},     {"Uuml", 0xDC},    {"aacute", 0xE1},
    {"acirc", 0xE2},   {"aelig", 0xE6},   {"agrave", 0xE0},   {"amp", '&'},      {"apos", '\''},
    {"aring", 0xE5},   {"auml", 0xE4},    {"bull", 0x2022},   {"ccedil", 0xE7},  {"copy", 0xA9},
    {"deg", 0xB0},     {"eacute", 0xE9},  {"ecirc", 0xEA},    {"egrave", 0xE8},  {"euml", 0xEB},
    {"euro", 0x20AC},  {"gt", '>'},       {"hellip", 0x2026}, {"iacute", 0xED},  {"icirc", 0xEE},
    {"iuml", 0xEF},    {"laquo", 0xAB},   {"ldquo", 0x201C},  {"lsquo", 0x2018}, {"lt", '<'},
    {"mdash", 0x2014}, {"middot", 0xB7},  {"nbsp", 0xA0},     {"ndash", 0x2013}, {"ntilde", 0xF1},
    {"oacute", 0xF3},  {"ocirc", 0xF4},   {"ouml", 0xF6},     {"pound", 0xA3},   {"quot", '"'},
    {"raquo", 0xBB},   {"rdquo", 0x201D}, {"reg", 0xAE},      {"rsquo", 0x2019}, {"sect", 0xA7},
    {"shy", 0xAD},     {"szlig", 0xDF},   {"trade", 0x2122},  {"uacute", 0xFA},  {"ucirc", 0xFB},
    {"uuml", 0xFC},
};

// 0 when the reference names nothing we know.
char32_t decodeEntity(std::string_view name) {
    if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string digits(name.substr(hex ? 2 : 1));
        if (digits.empty() || digits.size() > 8)
            return 0;
        char* stop = nullptr;
        const unsigned long value = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
        if (*stop != '\0' || value == 0 || value > 0x10FFFF)
            return 0;
        return char32_t(value);
    }
    const auto* it =
        std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                         [](const NamedEntity& e, std::string_view n) { return e.name < n; });
    return it != std::end(kEntities) && it->name == name ? it->code : 0;
}

}  // namespace

void XmlText::poison() {
    if (skipDepth_ > 0)
        return;
    if (pendingSpace_) {
        builder_.append(' ');
        pendingSpace_ = false;
    }
    builder_.unknown();
}

void XmlText::character(char32_t c) {
    if (skipDepth_ > 0)
        return;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        pendingSpace_ = lineHasText_;
        return;
    }
    if (pendingSpace_) {
        builder_.append(' ');
        pendingSpace_ = false;
    }
    builder_.append(c);
    lineHasText_ = true;
}

void XmlText::plainText(std::string_view text, bool doubleSpace) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first != 0)
        pendingSpace_ = lineHasText_;  // leading spaces
    if (first == std::string_view::npos)
        return;
    const std::size_t end = text.find_last_not_of(' ') + 1;
    if (pendingSpace_)
        builder_.appendAscii(" ");
    std::string_view body = text.substr(first, end - first);
    // Spaces in a row collapse into one.
    while (doubleSpace) {
        const std::size_t gap = body.find("  ");
        if (gap == std::string_view::npos)
            break;
        builder_.appendAscii(body.substr(0, gap + 1));
        body.remove_prefix(body.find_first_not_of(' ', gap));
    }
    builder_.appendAscii(body);
    lineHasText_ = true;
    pendingSpace_ = end < text.size();  // trailing spaces
}

void XmlText::utf8Text(std::string_view utf8) {
    if (pendingSpace_) {
        builder_.appendAscii(" ");
        pendingSpace_ = false;
    }
    builder_.appendUtf8(utf8);
    lineHasText_ = true;
}

void XmlText::textByte(unsigned char b) {
    if (continuations_ > 0) {
        if ((b & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (b & 0x3F);
            if (--continuations_ > 0)
                return;
            // A longer form than needed, a surrogate or a value past
            // U+10FFFF is as malformed as a broken sequence.
            static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (code_ < kSmallest[length_] || code_ > 0x10FFFF ||
                (code_ >= 0xD800 && code_ <= 0xDFFF))
                poison();
            else
                character(code_);
            return;
        }
        continuations_ = 0;
        poison();
    }
    if (b < 0x80) {
        character(b);
    } else if (b >= 0xC2 && b <= 0xF4) {
        continuations_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        length_ = continuations_ + 1;
        code_ = b & (0x3F >> continuations_);
    } else {
        poison();
    }
}

void XmlText::entityEnd() {
    const char32_t c = decodeEntity(entity_);
    if (c == 0) {
        poison();
    } else {
        character(c);
    }
    entity_.clear();
}

void XmlText::tagEnd(std::string_view name) {
    // Most tags are inline elements outside skipped ones: they only count.
    if (skipDepth_ > 0) {
        skippedTag(name);
    } else if (const Element element = elementOf(localName(name)); element != Element::Inline) {
        elementTag(element, name);
    }
    // The document ends with its root's end tag, not where the count of
    // tags says: damaged tags would make it end early.
    if (closing_) {
        if (rootSeen_ && name == rootName_)
            ended_ = true;
    } else if (!selfClosing_ && !rootSeen_) {
        rootName_ = name;
        rootSeen_ = true;
    }
    name_.clear();
}

void XmlText::skippedTag(std::string_view name) {
    if (name == skipName_ && !selfClosing_)
        skipDepth_ += closing_ ? -1 : 1;
}

void XmlText::elementTag(Element element, std::string_view name) {
    if (element == Element::Skip) {
        if (!closing_ && !selfClosing_) {
            skipName_ = name;
            skipDepth_ = 1;
        }
    } else if (element == Element::Block || (!closing_ && element == Element::Break)) {
        builder_.endLine();
        lineHasText_ = pendingSpace_ = false;
    } else if (!closing_ && element == Element::Tab) {
        builder_.append('\t');
        pendingSpace_ = false;
    } else if (!closing_ && element == Element::Space) {
        pendingSpace_ = lineHasText_;
    }
}

// A tag whose bytes are all in data from its '<' at data[at]: read at once,
// without the states a tag cut across pieces of data goes through. Returns
// where its '>' is, or npos when it is not such a tag (a comment, a cut
// tag...).
std::size_t XmlText::wholeTag(std::string_view data, std::size_t at) {
    std::size_t k = at + 1;
    const bool closing = k < data.size() && data[k] == '/';
    k += closing;
    const std::size_t nameStart = k;
    if (k >= data.size() || !isNameByte(static_cast<unsigned char>(data[k])) ||
        unsigned(data[k] - '0') < 10u)
        return std::string_view::npos;
    while (k < data.size() && isNameByte(static_cast<unsigned char>(data[k])))
        ++k;
    if (k - nameStart > kMaxName)
        return std::string_view::npos;
    char quote = 0;
    bool selfClosing = false;
    // Most tags end right after their name.
    const std::size_t end =
        k < data.size() && data[k] == '>' ? k : scanTagBody(data, k, quote, selfClosing);
    if (end >= data.size() || data[end] != '>' || end - at > kMaxTag)
        return std::string_view::npos;
    closing_ = closing;
    selfClosing_ = selfClosing;
    tagEnd(data.substr(nameStart, k - nameStart));
    return end;
}

std::size_t XmlText::textRun(std::string_view data, std::size_t i) {
    while (i < data.size() && !ended_) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b == '<') {
            const std::size_t end = wholeTag(data, i);
            if (end == std::string_view::npos)
                return i;
            i = end + 1;
            continue;
        }
        bool doubleSpace = false;
        std::size_t length = plainStretch(data.substr(i), doubleSpace);
        if (length == 0 && b >= 0x80)
            length = utf8Stretch(data.substr(i));
        if (length == 0)
            return i;
        if (skipDepth_ == 0) {
            if (b < 0x80)
                plainText(data.substr(i, length), doubleSpace);
            else
                utf8Text(data.substr(i, length));
        }
        i += length;
    }
    return i;
}

void XmlText::bangByte(unsigned char b) {
    bang_.push_back(char(b));
    if (bang_ == "--") {
        state_ = State::Comment;
        tail_ = 0;
    } else if (bang_ == "[CDATA[") {
        state_ = State::CData;
        tail_ = 0;
    } else if (std::string_view("--").substr(0, bang_.size()) != bang_ &&
               std::string_view("[CDATA[").substr(0, bang_.size()) != bang_) {
        state_ = State::Declaration;
        brackets_ = b == '[' ? 1 : 0;
        if (b == '>')
            state_ = State::Text;
    }
}

std::size_t XmlText::take(std::string_view data) {
    std::size_t i = 0;
    for (; i < data.size() && !ended_; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if ((b < 0x20 && !isSpace(b)) || b == 0x7F) {
            ended_ = true;  // no XML document holds this byte
            break;
        }
        switch (state_) {
            case State::Text:
                if (continuations_ == 0) {
                    const std::size_t stop = textRun(data, i);
                    if (stop != i) {
                        i = stop - 1;
                        break;
                    }
                    if (b == '<') {  // a tag not whole in data
                        state_ = State::TagStart;
                        break;
                    }
                }
                if (b == '<') {
                    const std::size_t end = wholeTag(data, i);
                    if (end != std::string_view::npos)
                        i = end;
                    else
                        state_ = State::TagStart;
                } else if (b == '&') {
                    state_ = State::Entity;
                    entity_.clear();
                } else {
                    textByte(b);
                }
                break;
            case State::Entity:
                if (b == ';') {
                    entityEnd();
                    state_ = State::Text;
                } else if (isNameByte(b) || b == '#') {
                    entity_.push_back(char(b));
                    if (entity_.size() > kMaxEntity) {
                        poison();
                        state_ = State::Text;
                    }
                } else {
                    // A bare '&': not a reference after all.
                    poison();
                    state_ = State::Text;
                    --i;
                }
                break;
            case State::TagStart:
                closing_ = selfClosing_ = false;
                quote_ = 0;
                tagBytes_ = 0;
                name_.clear();
                if (b == '/') {
                    closing_ = true;
                    state_ = State::TagName;
                } else if (b == '!') {
                    state_ = State::Bang;
                    bang_.clear();
                } else if (b == '?') {
                    state_ = State::Instruction;
                    tail_ = 0;
                } else if (isNameByte(b) && !(unsigned(b - '0') < 10u)) {
                    name_.push_back(char(b));
                    state_ = State::TagName;
                } else {
                    character('<');  // a lone '<' in damaged text
                    state_ = State::Text;
                    --i;
                }
                break;
            case State::TagName:
                if (isNameByte(b)) {
                    std::size_t end = i + 1;
                    while (end < data.size() && isNameByte(static_cast<unsigned char>(data[end])))
                        ++end;
                    const std::size_t room = kMaxName - std::min(kMaxName, name_.size());
                    name_.append(data.substr(i, std::min(end - i, room)));
                    i = end - 1;
                    break;
                }
                state_ = State::InTag;
                [[fallthrough]];
            case State::InTag: {
                // The rest of the tag at once, up to its '>' outside quotes;
                // a control byte is left to the test above.
                const std::size_t j = scanTagBody(data, i, quote_, selfClosing_);
                tagBytes_ += j - i;
                if (tagBytes_ > kMaxTag) {
                    state_ = State::Text;
                    i = j - 1;
                } else if (j < data.size() && data[j] == '>') {
                    tagEnd(name_);
                    state_ = State::Text;
                    i = j;
                } else {
                    i = j - 1;
                }
                break;
            }
            case State::Bang:
                bangByte(b);
                break;
            case State::Comment:
            case State::CData: {
                const bool comment = state_ == State::Comment;
                const char closer = comment ? '-' : ']';
                if (b == '>' && tail_ >= 2) {
                    state_ = State::Text;
                } else if (b == static_cast<unsigned char>(closer)) {
                    ++tail_;
                } else {
                    if (!comment) {
                        for (; tail_ > 0; --tail_)
                            textByte(']');
                        textByte(b);
                    }
                    tail_ = 0;
                }
                break;
            }
            case State::Declaration:
                if (b == '[')
                    ++brackets_;
                else if (b == ']')
                    --brackets_;
                else if (b == '>' && brackets_ <= 0)
                    state_ = State::Text;
                break;
            case State::Instruction:
                if (b == '>' && tail_ > 0)
                    state_ = State::Text;
                tail_ = b == '?' ? 1 : 0;
                break;
            case State::Doubt:
                if (b == '>') {
                    heldEndsATag();
                } else if (b == '<' || doubt_.size() >= kMaxDoubt) {
                    // It was text: read again as such, and this byte after it.
                    readHeldAsText();
                    --i;
                } else {
                    doubt_.push_back(char(b));
                }
                break;
        }
    }
    return i;
}

void XmlText::heldEndsATag() {
    // The tag's rest starts after the last bytes lost, if any were lost on
    // the way; what came before them was text, unless attributes show it
    // was in the tag too.
    const std::size_t mark = doubt_.rfind(kLostMark);
    const std::string_view head =
        std::string_view(doubt_).substr(0, mark == std::string::npos ? 0 : mark);
    if (mark == std::string::npos || head.find("=\"") != head.npos ||
        head.find("='") != head.npos) {
        doubt_.clear();
        state_ = State::Text;
        return;
    }
    doubt_.resize(mark);
    readHeldAsText();
    unknown(1);
}

void XmlText::readHeldAsText() {
    const std::string held = std::move(doubt_);
    doubt_.clear();
    state_ = State::Text;
    std::size_t from = 0;
    for (std::size_t mark = held.find(kLostMark); mark != std::string::npos;
         mark = held.find(kLostMark, from)) {
        take(std::string_view(held).substr(from, mark - from));
        unknown(1);
        from = mark + 1;
    }
    take(std::string_view(held).substr(from));
}

void XmlText::unknown(std::size_t n) {
    switch (state_) {
        case State::Text:
        case State::Entity:
        case State::CData:
            continuations_ = 0;
            poison();
            // Lost bytes beyond one may have opened a tag that what
            // follows is the rest of.
            doubt_.clear();
            state_ = n > 1 ? State::Doubt : State::Text;
            break;
        case State::TagStart:
        case State::TagName:
        case State::InTag:
            // The tag may have ended in the lost bytes, and text followed.
            poison();
            doubt_.clear();
            state_ = State::Doubt;
            break;
        case State::Doubt:
            doubt_.push_back(kLostMark);
            break;
        case State::Bang:
        case State::Comment:
        case State::Declaration:
        case State::Instruction:
            break;  // these end only at their own closer
    }
}

void XmlText::end(bool cutShort) {
    // Cut inside text, the last word may be only its beginning; a root
    // element never closed tells of a cut too.
    cutShort = cutShort || (rootSeen_ && !ended_);
    if (cutShort && (state_ == State::Text || state_ == State::Entity))
        poison();
    builder_.endLine();
    doubt_.clear();  // after lost bytes, with nothing to tell it text
    state_ = State::Text;
}

}  // namespace glimwick::recovery
