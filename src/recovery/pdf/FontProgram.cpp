/*
 * Turns the bytes of an embedded font program into maps from glyph ids and character codes to
 * names and characters. readFontProgram picks the parser from the first bytes, and the parsers
 * fill one shared FontProgramInfo. They add entries without overwriting, so the order in which
 * tables are read decides which source wins. An OpenType font with a "CFF " table passes through
 * both the TrueType readers and the CFF reader. Afterwards codeText resolves a code by name or
 * through its glyph id, and glyphTextOf turns the glyph id into text.
 */
#include "recovery/pdf/FontProgram.h"

#include <algorithm>
#include <vector>

#include "recovery/pdf/Encodings.h"
#include "recovery/pdf/PdfLexer.h"

namespace glimwick::recovery::pdf {
namespace {

// Glyph ids are 16 bits wide in these formats, so this bounds both the ids accepted and the loops
// over glyphs.
constexpr std::uint32_t kMaxGlyphs = 65536;

// Big-endian reads that give 0 past the end: a cut program reads as zeros
// there, and every loop below is bounded by counts checked against the size.
class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}
    std::size_t size() const { return data_.size(); }
    std::uint32_t u8(std::size_t at) const {
        return at < data_.size() ? static_cast<unsigned char>(data_[at]) : 0;
    }
    std::uint32_t u16(std::size_t at) const { return u8(at) << 8 | u8(at + 1); }
    std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }
    // Reads an integer of 1 to 4 bytes, the widths a CFF index may choose for its offsets.
    std::uint32_t sized(std::size_t at, int bytes) const {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | u8(at + std::size_t(i));
        return v;
    }
    std::string_view slice(std::size_t at, std::size_t n) const {
        // substr throws when its start lies past the end, so that case returns an empty view
        // first. A length running past the end is simply cut.
        if (at >= data_.size())
            return {};
        return data_.substr(at, n);
    }

private:
    std::string_view data_;
};

// --- TrueType ---------------------------------------------------------------

struct Table {
    std::size_t offset = 0, length = 0;
    bool found = false;
};

// The directory starts at byte 12 with 16-byte records: tag, checksum, offset, length. A table
// counts as found when its offset lies inside the data; its length is not checked, so users must
// bound their own reads.
Table findTable(const Bytes& b, std::string_view tag) {
    const std::uint32_t count = std::min<std::uint32_t>(b.u16(4), 256);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t rec = 12 + 16 * std::size_t(i);
        if (b.slice(rec, 4) == tag)
            return {b.u32(rec + 8), b.u32(rec + 12), b.u32(rec + 8) < b.size()};
    }
    return {};
}

// Calls map(code, glyph) for each mapping of one cmap subtable.
template <typename Map>
void readCmapSubtable(const Bytes& b, std::size_t at, Map map) {
    const std::uint32_t format = b.u16(at);
    if (format == 0) {
        for (std::uint32_t c = 0; c < 256; ++c)
            map(c, b.u8(at + 6 + c));
    } else if (format == 4) {
        const std::uint32_t segments = std::min<std::uint32_t>(b.u16(at + 6) / 2, 8192);
        // Format 4 keeps four parallel arrays of 16-bit values, with two bytes of padding after
        // the first. With 3 segments they start at 14, 22, 28 and 34 bytes from the subtable.
        const std::size_t ends = at + 14, starts = ends + 2 * segments + 2;
        const std::size_t deltas = starts + 2 * segments, offsets = deltas + 2 * segments;
        for (std::uint32_t s = 0; s < segments && offsets + 2 * s < b.size(); ++s) {
            const std::uint32_t end = b.u16(ends + 2 * s), start = b.u16(starts + 2 * s);
            const std::uint32_t delta = b.u16(deltas + 2 * s);
            const std::uint32_t rangeOffset = b.u16(offsets + 2 * s);
            if (end < start || end - start > 0xFFFF)
                continue;
            // 0xFFFF closes the segment list and is no character, so it is left out.
            for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
                std::uint32_t glyph;
                if (rangeOffset == 0) {
                    // The delta is added modulo 65536, which lets it act as a negative number:
                    // code 65 with delta 0xFFE4 gives 65573, and so glyph 37.
                    glyph = (c + delta) & 0xFFFF;
                } else {
                    // The range offset counts from its own entry in the offsets array, not from
                    // the subtable. With an offset of 8, the fourth code of a segment is read 8 +
                    // 6 = 14 bytes after that entry.
                    const std::size_t slot = offsets + 2 * s + rangeOffset + 2 * (c - start);
                    if (slot >= b.size())
                        break;
                    glyph = b.u16(slot);
                    // Glyph 0 means no glyph here; adding the delta would turn it into a real one.
                    if (glyph != 0)
                        glyph = (glyph + delta) & 0xFFFF;
                }
                if (glyph != 0)
                    map(c, glyph);
            }
        }
    } else if (format == 6) {
        const std::uint32_t first = b.u16(at + 6), count = b.u16(at + 8);
        for (std::uint32_t i = 0; i < count && at + 10 + 2 * i < b.size(); ++i)
            map(first + i, b.u16(at + 10 + 2 * i));
    } else if (format == 12) {
        const std::uint32_t groups = std::min<std::uint32_t>(b.u32(at + 12), 65536);
        // Counts across all groups, not per group. Without this limit a damaged group ending at
        // 0xFFFFFFFF would loop forever, since c wraps to 0 and stays within the range.
        std::uint32_t mapped = 0;
        for (std::uint32_t g = 0; g < groups && at + 16 + 12 * g < b.size(); ++g) {
            const std::size_t rec = at + 16 + 12 * std::size_t(g);
            const std::uint32_t start = b.u32(rec), end = b.u32(rec + 4), glyph = b.u32(rec + 8);
            for (std::uint32_t c = start; c <= end && mapped < 0x20000; ++c, ++mapped)
                map(c, glyph + (c - start));
        }
    }
}

// Unicode subtables fill glyphText; symbol and Macintosh ones fill codeGlyphs. Subtables are taken
// in file order and the first entry for a key stays, so an earlier subtable wins over a later one.
void readTrueTypeCmap(const Bytes& b, FontProgramInfo& info) {
    const Table cmap = findTable(b, "cmap");
    if (!cmap.found)
        return;
    const std::uint32_t count = std::min<std::uint32_t>(b.u16(cmap.offset + 2), 64);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t rec = cmap.offset + 4 + 8 * std::size_t(i);
        const std::uint32_t platform = b.u16(rec), encoding = b.u16(rec + 2);
        // Subtable offsets count from the start of the cmap table, not of the file.
        const std::size_t at = cmap.offset + b.u32(rec + 4);
        if (at >= b.size())
            continue;
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (unicode) {
            readCmapSubtable(b, at, [&](std::uint32_t c, std::uint32_t glyph) {
                // Private use characters (U+E000 to U+F8FF) say nothing about the text, so they
                // are left out. Where several characters share a glyph the first one stays: if
                // U+0020 comes before U+00A0, the glyph reads as a plain space.
                if (glyph < kMaxGlyphs && c > 0 && (c < 0xE000 || c > 0xF8FF))
                    info.glyphText.try_emplace(glyph, char32_t(c));
            });
        } else if (platform == 3 && encoding == 0) {
            // Symbol fonts put codes at U+F000 + code (some at the code itself).
            readCmapSubtable(b, at, [&](std::uint32_t c, std::uint32_t glyph) {
                // Both forms fold to the one-byte code: 0xF041 and 0x41 are both stored under
                // 0x41.
                if (c <= 0xFF || (c >= 0xF000 && c <= 0xF0FF))
                    info.codeGlyphs.try_emplace(c & 0xFF, glyph);
            });
        } else if (platform == 1 && encoding == 0) {
            readCmapSubtable(b, at, [&](std::uint32_t c, std::uint32_t glyph) {
                if (c <= 0xFF)
                    info.codeGlyphs.try_emplace(c, glyph);
            });
        }
    }
}

// Reads glyph names from version 2.0 of the table, which holds a glyph count at byte 32, then one
// 16-bit index per glyph, then the custom names. Other versions add nothing.
void readTrueTypePost(const Bytes& b, FontProgramInfo& info) {
    const Table post = findTable(b, "post");
    if (!post.found || b.u32(post.offset) != 0x00020000)
        return;
    const std::uint32_t glyphs = std::min<std::uint32_t>(b.u16(post.offset + 32), kMaxGlyphs);
    const std::size_t indexes = post.offset + 34;
    // The custom names follow the index array, as Pascal strings.
    std::vector<std::string_view> custom;
    std::size_t at = indexes + 2 * std::size_t(glyphs);
    const std::size_t end = std::min(b.size(), post.offset + post.length);
    while (at < end && custom.size() < kMaxGlyphs) {
        const std::size_t n = b.u8(at);
        // Empty names are kept as well, because a glyph finds its custom name by position in this
        // list.
        custom.push_back(b.slice(at + 1, n));
        at += 1 + n;
    }
    for (std::uint32_t g = 0; g < glyphs && indexes + 2 * g < b.size(); ++g) {
        const std::uint32_t index = b.u16(indexes + 2 * g);
        // Indexes below 258 are the standard Macintosh names and the rest count into the custom
        // list, so 260 is custom[2]. An index past the list gives an empty name, which is skipped
        // below.
        const std::string_view name =
            index < 258 ? macGlyphName(index)
                        : (index - 258 < custom.size() ? custom[index - 258] : std::string_view());
        if (!name.empty() && name != ".notdef")
            info.glyphNames.emplace(g, std::string(name));
    }
}

// --- CFF ----------------------------------------------------------------------

struct Index {
    std::uint32_t count = 0;
    int offSize = 0;
    std::size_t offsets = 0;  // where the offset array starts
    std::size_t data = 0;     // the byte before the first object
    std::size_t end = 0;      // where the index ends

    // The offset array has count + 1 entries, so object i runs from entry i to entry i + 1, and
    // the last object has an end too. Offsets that run backwards give an empty item.
    std::string_view item(const Bytes& b, std::uint32_t i) const {
        if (i >= count)
            return {};
        const std::uint32_t from = b.sized(offsets + std::size_t(i) * offSize, offSize);
        const std::uint32_t to = b.sized(offsets + std::size_t(i + 1) * offSize, offSize);
        if (to < from)
            return {};
        return b.slice(data + from, to - from);
    }
};

Index readIndex(const Bytes& b, std::size_t at) {
    Index index;
    index.count = b.u16(at);
    // An empty index is just its two count bytes, with no offset size or offsets after them.
    if (index.count == 0) {
        index.end = at + 2;
        return index;
    }
    index.offSize = int(b.u8(at + 2));
    // With an unusable offset size the end of the index can't be known. Placing it at the end of
    // the data makes the indexes read after it come out empty.
    if (index.offSize < 1 || index.offSize > 4) {
        index.count = 0;
        index.end = b.size();
        return index;
    }
    index.offsets = at + 3;
    // Offsets count from 1, hence the byte before the objects. For an index at 10 with 2 objects
    // and 1-byte offsets, the offsets start at 13 and data is 15, so offset 1 leads to byte 16.
    index.data = index.offsets + std::size_t(index.count + 1) * index.offSize - 1;
    index.end = index.data +
                b.sized(index.offsets + std::size_t(index.count) * index.offSize, index.offSize);
    return index;
}

struct TopDict {
    long charset = 0, encoding = 0, charStrings = -1;
    bool cidKeyed = false;
};

// Operands come before their operator, so they are collected until an operator byte (0 to 21) uses
// and clears them. Operators that don't matter here still clear them, or their operands would leak
// into the next one.
TopDict readTopDict(std::string_view dict) {
    TopDict top;
    const Bytes b(dict);
    std::vector<long> operands;
    for (std::size_t i = 0; i < b.size();) {
        const std::uint32_t b0 = b.u8(i);
        if (b0 <= 21) {
            std::uint32_t op = b0;
            ++i;
            // Byte 12 announces a two-byte operator, mapped to 1200 plus the second byte. So 12
            // 30, which marks a CID-keyed font, becomes 1230.
            if (b0 == 12)
                op = 1200 + b.u8(i++);
            const long last = operands.empty() ? 0 : operands.back();
            if (op == 15)
                top.charset = last;
            else if (op == 16)
                top.encoding = last;
            else if (op == 17)
                top.charStrings = last;
            else if (op == 1230)
                top.cidKeyed = true;
            operands.clear();
        } else if (b0 == 28) {
            operands.push_back(long(std::int16_t(b.u16(i + 1))));
            i += 3;
        } else if (b0 == 29) {
            operands.push_back(long(std::int32_t(b.u32(i + 1))));
            i += 5;
        } else if (b0 == 30) {
            // A real number: skip its nibbles.
            ++i;
            // A nibble of 0xF ends the number, in either half of a byte. The value isn't needed,
            // so 0 is pushed to hold its place.
            while (i < b.size() && (b.u8(i) & 0x0F) != 0x0F && (b.u8(i) >> 4) != 0x0F)
                ++i;
            ++i;
            operands.push_back(0);
        } else if (b0 >= 32 && b0 <= 246) {
            operands.push_back(long(b0) - 139);
            ++i;
        } else if (b0 >= 247 && b0 <= 250) {
            // Two-byte integers: 248 followed by 10 gives 256 + 10 + 108 = 374, and 252 followed
            // by 10 in the next branch gives -374.
            operands.push_back((long(b0) - 247) * 256 + long(b.u8(i + 1)) + 108);
            i += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            operands.push_back(-(long(b0) - 251) * 256 - long(b.u8(i + 1)) - 108);
            i += 2;
        } else {
            ++i;
        }
        // Operators here read just the last operand, so dropping the oldest loses nothing and
        // keeps garbage from growing the list.
        if (operands.size() > 48)
            operands.erase(operands.begin());
    }
    return top;
}

// Reads the first font of the set. Names, top dictionaries and strings lie one after another, so
// each index must be read to learn where the next begins.
void readCff(std::string_view data, FontProgramInfo& info) {
    const Bytes b(data);
    if (b.u8(0) != 1)
        return;
    const Index names = readIndex(b, b.u8(2));
    const Index tops = readIndex(b, names.end);
    const Index strings = readIndex(b, tops.end);
    const TopDict top = readTopDict(tops.item(b, 0));
    // In a CID-keyed font the charset holds CIDs instead of string ids, and looking them up as
    // names would give wrong text.
    if (top.cidKeyed || top.charStrings <= 0 || std::size_t(top.charStrings) >= b.size())
        return;
    const std::uint32_t glyphs =
        std::min<std::uint32_t>(readIndex(b, std::size_t(top.charStrings)).count, kMaxGlyphs);
    // Ids below 391 are the standard strings; the rest count into the font's own string index, so
    // 393 is its item 2.
    auto sidName = [&](std::uint32_t sid) -> std::string_view {
        if (sid < 391)
            return cffStandardString(sid);
        return strings.item(b, sid - 391);
    };
    // The charset: glyph id -> SID.
    std::vector<std::uint32_t> sids(glyphs, 0);
    if (top.charset == 0) {
        // Charset 0 is the predefined one in which string ids equal glyph ids up to 228.
        for (std::uint32_t g = 0; g < glyphs; ++g)
            sids[g] = g < 229 ? g : 0;
    } else if (top.charset > 2 && std::size_t(top.charset) < b.size()) {
        std::size_t at = std::size_t(top.charset);
        const std::uint32_t format = b.u8(at++);
        // The charset leaves out glyph 0, which is always .notdef, so its first entry belongs to
        // glyph 1.
        std::uint32_t g = 1;
        if (format == 0) {
            for (; g < glyphs; ++g, at += 2)
                sids[g] = b.u16(at);
        } else if (format == 1 || format == 2) {
            while (g < glyphs && at < b.size()) {
                const std::uint32_t first = b.u16(at);
                const std::uint32_t left = format == 1 ? b.u8(at + 2) : b.u16(at + 2);
                at += format == 1 ? 3 : 4;
                // left counts the glyphs after the first: first 34 with left 2 names three glyphs,
                // 34, 35 and 36.
                for (std::uint32_t k = 0; k <= left && g < glyphs; ++k, ++g)
                    sids[g] = first + k;
            }
        }
    }
    for (std::uint32_t g = 1; g < glyphs; ++g) {
        const std::string_view name = sidName(sids[g]);
        if (!name.empty())
            info.glyphNames.emplace(g, std::string(name));
    }
    // The encoding: code -> glyph id.
    if (top.encoding == 0) {
        // No codes are stored for the predefined encoding; the flag leaves mapping them to whoever
        // uses the info.
        info.standardEncoding = true;
    } else if (top.encoding > 1 && std::size_t(top.encoding) < b.size()) {
        std::size_t at = std::size_t(top.encoding);
        const std::uint32_t format = b.u8(at++);
        // The high bit marks a supplement after the codes, so it is masked off to get the format.
        if ((format & 0x7F) == 0) {
            const std::uint32_t n = b.u8(at++);
            for (std::uint32_t g = 1; g <= n; ++g)
                info.codeGlyphs.try_emplace(b.u8(at++), g);
        } else if ((format & 0x7F) == 1) {
            const std::uint32_t ranges = b.u8(at++);
            // Glyph ids run on across the ranges: a first range of 65 with left 2 gives codes 65
            // to 67 glyphs 1 to 3, and the next range starts at glyph 4.
            std::uint32_t g = 1;
            for (std::uint32_t r = 0; r < ranges; ++r, at += 2) {
                const std::uint32_t first = b.u8(at), left = b.u8(at + 1);
                for (std::uint32_t k = 0; k <= left && first + k < 256; ++k)
                    info.codeGlyphs.try_emplace(first + k, g++);
            }
        }
        if (format & 0x80) {
            // Supplements name codes directly.
            const std::uint32_t n = b.u8(at++);
            // Each supplement is a code byte and a 16-bit string id. It goes to codeNames, which
            // codeText looks up before codeGlyphs, so it wins over a glyph set for the same code
            // above.
            for (std::uint32_t i = 0; i < n; ++i, at += 3) {
                const std::string_view name = sidName(b.u16(at + 1));
                if (!name.empty())
                    info.codeNames.emplace(b.u8(at), std::string(name));
            }
        }
    }
}

// --- Type 1 ---------------------------------------------------------------------

// The cleartext part names its encoding: "StandardEncoding" or "dup N /name put".
void readType1(std::string_view data, FontProgramInfo& info) {
    const std::size_t eexec = data.find("eexec");
    const std::string_view clear = data.substr(0, eexec);
    const std::size_t encoding = clear.find("/Encoding");
    if (encoding == std::string_view::npos)
        return;
    Lexer lexer(clear.substr(encoding + 9));
    const Token first = lexer.next();
    if (first.type == TokenType::Keyword && first.text == "StandardEncoding") {
        info.standardEncoding = true;
        return;
    }
    long long code = -1;
    // Set between dup and the name it leads to. For "dup 65 /A put" the number sets code to 65 and
    // the name stores "A". Names outside such a sequence, as in a loop that fills the array with
    // /.notdef, are passed over.
    bool afterDup = false;
    while (true) {
        const Token t = lexer.next();
        if (t.type == TokenType::End)
            break;
        if (t.type == TokenType::Keyword && t.text == "dup") {
            afterDup = true;
            code = -1;
        } else if (t.type == TokenType::Number && afterDup && t.integer) {
            code = (long long)t.number;
        } else if (t.type == TokenType::Name && afterDup && code >= 0 && code < 256) {
            info.codeNames.emplace(std::uint32_t(code), std::string(t.text));
            afterDup = false;
        } else if (t.type == TokenType::Keyword && (t.text == "def" || t.text == "readonly")) {
            // The array definition ends here; reading on could take a later dup sequence for an
            // encoding entry.
            break;
        } else if (!(t.type == TokenType::Keyword && t.text == "put")) {
            afterDup = false;
        }
    }
}

bool isSfnt(const Bytes& b) {
    const std::uint32_t tag = b.u32(0);
    return tag == 0x00010000 || tag == 0x74727565 /* true */ || tag == 0x4F54544F /* OTTO */;
}

}  // namespace

// A name given for the code settles the result, even when it tells no character; the glyph id is
// tried just for codes without a name. standardEncoding is not consulted, so a font that has only
// that flag gets false.
bool FontProgramInfo::codeText(std::uint32_t code, std::u32string& out) const {
    if (const auto it = codeNames.find(code); it != codeNames.end())
        return appendGlyphText(it->second, out);
    if (const auto it = codeGlyphs.find(code); it != codeGlyphs.end())
        return glyphTextOf(it->second, out);
    return false;
}

bool FontProgramInfo::glyphTextOf(std::uint32_t glyph, std::u32string& out) const {
    if (const auto it = glyphNames.find(glyph); it != glyphNames.end()) {
        // A name such as "g37" appends nothing and fails, so the cmap character below can still be
        // used.
        if (appendGlyphText(it->second, out))
            return true;
    }
    if (const auto it = glyphText.find(glyph); it != glyphText.end()) {
        out.push_back(it->second);
        return true;
    }
    return false;
}

// Data of an unrecognised kind gives an empty info. For sfnt data the order matters: names from
// post stay ahead of those from the CFF charset, and cmap codes ahead of the CFF encoding.
FontProgramInfo readFontProgram(std::string_view data) {
    FontProgramInfo info;
    const Bytes b(data);
    if (isSfnt(b)) {
        readTrueTypeCmap(b, info);
        readTrueTypePost(b, info);
        const Table cff = findTable(b, "CFF ");
        if (cff.found)
            readCff(b.slice(cff.offset, cff.length), info);
    } else if (b.u8(0) == 1 && b.u8(2) >= 4 && b.u8(3) >= 1 && b.u8(3) <= 4) {
        readCff(data, info);
    } else if (data.substr(0, 2) == "%!") {
        readType1(data, info);
    }
    return info;
}

// Stricter than readFontProgram: a bare "%!" also starts ordinary PostScript, so a font comment
// must follow it. Bare CFF data gives false here.
bool looksLikeFontProgram(std::string_view data) {
    const Bytes b(data);
    return isSfnt(b) || data.substr(0, 14) == "%!PS-AdobeFont" ||
           data.substr(0, 11) == "%!FontType1";
}

}  // namespace glimwick::recovery::pdf
