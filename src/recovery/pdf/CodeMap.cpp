/*
 * Turns a font's CMap into two answers: how many bytes the next code in a string takes, and what
 * text that code stands for. parseCMap() collects tokens as operands, and once an entry is
 * complete hands it to addCodeSpace(), set() or setRange(). Single codes and small ranges go into
 * a hash map, with codes below 256 mirrored in an indexed table, while wide ranges are kept whole
 * and worked out in lookup(). fillFrom() comes after a map's own mappings are in, because it
 * leaves known codes alone.
 */
#include "recovery/pdf/CodeMap.h"

#include <algorithm>

#include "recovery/pdf/Encodings.h"
#include "recovery/pdf/PdfLexer.h"

namespace glimwick::recovery::pdf {
namespace {

// A range wider than this is damage (or a CID map of a whole font): it is
// cut to this many codes, which no real text font exceeds.
constexpr std::uint32_t kMaxRange = 0x10000;
// Bounds the memory a damaged map can claim: 1,048,576 codes.
constexpr std::size_t kMaxSingles = 1u << 20;

// Big-endian, so the bytes 01 02 give 0x0102 = 258. Bytes after the fourth are ignored, and an
// empty string gives 0.
std::uint32_t codeValue(std::string_view bytes) {
    std::uint32_t v = 0;
    for (const char c : bytes.substr(0, 4))
        v = v << 8 | static_cast<unsigned char>(c);
    return v;
}

// A ToUnicode destination: UTF-16BE, surrogate pairs joined.
std::u32string utf16Text(std::string_view bytes) {
    std::u32string out;
    // An odd last byte is left out, as half a unit has no meaning.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t u = char32_t(static_cast<unsigned char>(bytes[i])) << 8 |
                     static_cast<unsigned char>(bytes[i + 1]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = char32_t(static_cast<unsigned char>(bytes[i + 2])) << 8 |
                                 static_cast<unsigned char>(bytes[i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without
                // its partner is kept as it is.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        out.push_back(u);
    }
    // Some maps write a destination as a single byte; it is taken as the character of that number.
    if (bytes.size() == 1)
        out.push_back(static_cast<unsigned char>(bytes[0]));
    return out;
}

}  // namespace

void CodeMap::addCodeSpace(int bytes, std::uint32_t low, std::uint32_t high) {
    // codeLength() walks this list up to four times per code, so its length is bounded.
    if (bytes < 1 || bytes > 4 || codeSpaces_.size() >= 256)
        return;
    CodeSpace space{bytes, {}, {}};
    for (int i = 0; i < bytes; ++i) {
        // The first byte of a code is the highest: for two bytes, 0x8140 is stored as 81, 40.
        const int shift = 8 * (bytes - 1 - i);
        space.low[i] = std::uint8_t(low >> shift);
        space.high[i] = std::uint8_t(high >> shift);
    }
    codeSpaces_.push_back(space);
}

// Tries the shorter lengths first and takes the first code space that holds the bytes. pos must
// not lie past the end of s, since the bytes left are counted unsigned; at the end itself the
// result is 0.
std::size_t CodeMap::codeLength(std::string_view s, std::size_t pos) const {
    const std::size_t left = s.size() - pos;
    if (codeSpaces_.empty())
        return std::min<std::size_t>(std::size_t(defaultLength_), left);
    int shortest = 4;
    for (int length = 1; length <= 4; ++length) {
        for (const CodeSpace& space : codeSpaces_) {
            if (space.bytes != length)
                continue;
            // Noted before the check on the bytes left, so that the fallback knows this length
            // even when the string is too short for it.
            shortest = std::min(shortest, length);
            if (std::size_t(length) > left)
                continue;
            bool inside = true;
            for (int i = 0; i < length && inside; ++i) {
                const auto b = static_cast<unsigned char>(s[pos + i]);
                inside = b >= space.low[i] && b <= space.high[i];
            }
            if (inside)
                return std::size_t(length);
        }
    }
    // No space fits, so the shortest declared length is skipped. With one-byte 00-80 and two-byte
    // 8140-9FFC, the bytes 81 20 match neither and 1 is returned.
    return std::min<std::size_t>(std::size_t(shortest), left);
}

void CodeMap::set(std::uint32_t code, std::u32string_view text) {
    // A full map takes no new codes, but those it holds can still be replaced.
    if (singles_.size() < kMaxSingles || singles_.count(code)) {
        singles_[code] = std::u32string(text);
        if (code < 256) {
            small_[code] = std::u32string(text);
            hasSmall_[code] = true;
        }
    }
}

void CodeMap::setRange(std::uint32_t low, std::uint32_t high, std::u32string_view text) {
    // An empty text has no last character to count up from, and back() here and in lookup() needs
    // one.
    if (high < low || text.empty())
        return;
    high = std::min(high, low + kMaxRange - 1);
    // Up to 256 codes: 0x20 to 0x22 with "A" become three singles, A, B and C.
    if (high - low < 256) {
        // Small ranges, by far the most common, are looked up one by one.
        std::u32string each(text);
        for (std::uint32_t code = low; code <= high; ++code) {
            set(code, each);
            ++each.back();
        }
        return;
    }
    ranges_.push_back({low, high, std::u32string(text)});
}

// out is appended to on a hit and left untouched on a miss.
bool CodeMap::lookup(std::uint32_t code, std::u32string& out) const {
    if (code < 256 && hasSmall_[code]) {
        out += small_[code];
        return true;
    }
    // set() writes small_ and singles_ together, so a low code missing from small_ can only be in
    // a range.
    if (code < 256 && ranges_.empty())
        return false;
    if (const auto it = singles_.find(code); it != singles_.end()) {
        out += it->second;
        return true;
    }
    // Later ranges win, as later mappings replace earlier ones.
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
        if (code < it->low || code > it->high)
            continue;
        std::u32string text = it->text;
        // For a range from 0x1000 with text "A", code 0x1005 adds 5 and gives "F".
        text.back() += char32_t(code - it->low);
        out += text;
        return true;
    }
    return false;
}

bool CodeMap::contains(std::uint32_t code) const {
    std::u32string ignored;
    return lookup(code, ignored);
}

// Adds up widths without walking the codes, so a code held in two places counts twice.
std::size_t CodeMap::size() const {
    std::size_t n = singles_.size();
    for (const Range& r : ranges_)
        n += r.high - r.low + 1;
    return n;
}

// Mappings already here win over those of other. Code spaces and the default length are not taken
// over.
void CodeMap::fillFrom(const CodeMap& other) {
    for (const auto& [code, text] : other.singles_) {
        if (!contains(code))
            set(code, text);
    }
    for (const Range& r : other.ranges_) {
        // A range may be partly covered here, so it is split into singles and the gaps alone are
        // filled.
        for (std::uint32_t code = r.low; code <= r.high; ++code) {
            if (contains(code))
                continue;
            std::u32string text = r.text;
            text.back() += char32_t(code - r.low);
            set(code, text);
        }
    }
}

void parseCMap(std::string_view data, CodeMap& map, CodeMap* cids) {
    enum class Section { None, CodeSpace, BfChar, BfRange, CidChar, CidRange };
    Section section = Section::None;
    Lexer lexer(data);
    // The operands since the last keyword; a bfrange destination array
    // collects into its own list.
    std::vector<std::string> strings;
    std::vector<std::u32string> array;
    bool inArray = false;
    long long number = -1;
    int observedLength = 0;
    // The first source code with a usable length decides; later ones do not change it.
    auto noteLength = [&](std::size_t n) {
        if (n >= 1 && n <= 4 && observedLength == 0)
            observedLength = int(n);
    };
    while (true) {
        const Token t = lexer.next();
        if (t.type == TokenType::End)
            break;
        switch (t.type) {
            case TokenType::String:
                if (inArray)
                    array.push_back(utf16Text(t.text));
                else
                    strings.emplace_back(t.text);
                break;
            case TokenType::ArrayOpen:
                inArray = true;
                array.clear();
                break;
            case TokenType::Name:
                // An old form of destination: a glyph name.
                if (section == Section::BfChar && strings.size() == 1) {
                    std::u32string text;
                    // An unknown glyph name maps nothing, yet the code is still dropped so that
                    // the next entry starts afresh.
                    if (appendGlyphText(t.text, text)) {
                        noteLength(strings[0].size());
                        map.set(codeValue(strings[0]), text);
                    }
                    strings.clear();
                }
                break;
            case TokenType::Number:
                // Negative or fractional numbers cannot be CIDs and become -1, which the checks
                // below refuse.
                number = t.integer && t.number >= 0 ? (long long)t.number : -1;
                if (section == Section::CidChar && strings.size() == 1 && number >= 0) {
                    if (cids)
                        cids->set(codeValue(strings[0]), std::u32string(1, char32_t(number)));
                    // Dropped even without cids, or the code would pair up with the next entry's.
                    strings.clear();
                } else if (section == Section::CidRange && strings.size() == 2 && number >= 0) {
                    if (cids)
                        cids->setRange(codeValue(strings[0]), codeValue(strings[1]),
                                       std::u32string(1, char32_t(number)));
                    strings.clear();
                }
                break;
            case TokenType::Keyword:
                if (t.text == "begincodespacerange")
                    section = Section::CodeSpace;
                else if (t.text == "beginbfchar")
                    section = Section::BfChar;
                else if (t.text == "beginbfrange")
                    section = Section::BfRange;
                else if (t.text == "begincidchar")
                    section = Section::CidChar;
                else if (t.text == "begincidrange")
                    section = Section::CidRange;
                else if (t.text.substr(0, 3) == "end")
                    section = Section::None;
                // Strings left over from a cut entry must not become operands of the next section.
                strings.clear();
                break;
            default:
                break;
        }
        if (t.type == TokenType::ArrayClose) {
            inArray = false;
            if (section == Section::BfRange && strings.size() == 2) {
                const std::uint32_t low = codeValue(strings[0]);
                const std::uint32_t high = codeValue(strings[1]);
                noteLength(strings[0].size());
                // Stops at the shorter of array and range: <01> <03> [<0041> <0042>] maps 1 to A
                // and 2 to B and leaves 3 out.
                for (std::size_t i = 0; i < array.size() && low + i <= high && i < kMaxRange; ++i)
                    map.set(low + std::uint32_t(i), array[i]);
            }
            strings.clear();
            // The entry is done, so the operand counts below are not looked at.
            continue;
        }
        if (section == Section::CodeSpace && strings.size() == 2) {
            const std::size_t bytes = strings[0].size();
            // Bounds of different lengths describe no code space; the pair is skipped.
            if (bytes == strings[1].size())
                map.addCodeSpace(int(bytes), codeValue(strings[0]), codeValue(strings[1]));
            if (cids && bytes == strings[1].size())
                cids->addCodeSpace(int(bytes), codeValue(strings[0]), codeValue(strings[1]));
            strings.clear();
        } else if (section == Section::BfChar && strings.size() == 2) {
            noteLength(strings[0].size());
            map.set(codeValue(strings[0]), utf16Text(strings[1]));
            strings.clear();
        } else if (section == Section::BfRange && strings.size() == 3) {
            noteLength(strings[0].size());
            map.setRange(codeValue(strings[0]), codeValue(strings[1]), utf16Text(strings[2]));
            strings.clear();
        }
    }
    // Without code spaces the source codes tell the length: a first entry <0041> means two bytes
    // per code.
    if (!map.hasCodeSpace() && observedLength > 0)
        map.setDefaultLength(observedLength);
}

}  // namespace glimwick::recovery::pdf
