#include "platform/core/RtfWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glimwick {
namespace {

// The longest escape of one UTF-16 code unit: \u8364\'80.
constexpr std::size_t kMaxBytesPerUnit = 10;
constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kReplacement = 0xFFFD;

enum class AsciiAction : std::uint8_t { Copy, Escape, Tab, Drop };

constexpr std::array<AsciiAction, 128> makeAsciiActions() {
    std::array<AsciiAction, 128> actions{};
    for (int c = 0; c < 128; ++c) {
        actions[c] = (c < 0x20 || c == 0x7F) ? AsciiAction::Drop : AsciiAction::Copy;
    }
    actions['\\'] = actions['{'] = actions['}'] = AsciiAction::Escape;
    actions['\t'] = AsciiAction::Tab;
    return actions;
}

constexpr std::array<AsciiAction, 128> kAsciiActions = makeAsciiActions();

// The characters Windows-1252 places in 0x80-0x9F, where Latin-1 has C1
// controls; 0 marks the five bytes the code page leaves undefined.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The Windows-1252 byte of a non-ASCII character, or -1 when it has none.
int windows1252Byte(char16_t c) {
    if (c >= 0xA0 && c <= 0xFF)
        return c;
    if (c < 0x152 || c > 0x2122)
        return -1;
    for (int i = 0; i < 32; ++i) {
        if (kWindows1252High[i] == c)
            return 0x80 + i;
    }
    return -1;
}

char* put(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

char* putHexByte(char* out, int byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    *out++ = '\\';
    *out++ = '\'';
    *out++ = kHex[byte >> 4];
    *out++ = kHex[byte & 0xF];
    return out;
}

// \uN takes a signed 16-bit N; readers that do not know \u show the one
// fallback character after it (\uc1).
char* putUnicode(char* out, char16_t unit) {
    out = put(out, "\\u");
    const int n = unit < 0x8000 ? int(unit) : int(unit) - 0x10000;
    out = std::to_chars(out, out + 6, n).ptr;
    const int fallback = windows1252Byte(unit);
    if (fallback < 0) {
        *out++ = '?';
        return out;
    }
    return putHexByte(out, fallback);
}

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Every code unit the fast path does not copy. Advances p past what it
// consumed (two units for a surrogate pair) and needs at most
// kMaxBytesPerUnit bytes per unit consumed.
char* putSpecial(char* out, const char16_t*& p, const char16_t* end) {
    const char16_t c = *p++;
    if (c < 0x80) {
        switch (kAsciiActions[c]) {
            case AsciiAction::Escape:
                *out++ = '\\';
                *out++ = char(c);
                return out;
            case AsciiAction::Tab:
                return put(out, "\\tab ");
            case AsciiAction::Drop:
                return out;
            case AsciiAction::Copy:
                *out++ = char(c);
                return out;
        }
    }
    if (c == kLineSeparator)
        return put(out, "\\line ");
    if (isHighSurrogate(c) && p != end && isLowSurrogate(*p)) {
        out = putUnicode(out, c);
        return putUnicode(out, *p++);
    }
    if (isHighSurrogate(c) || isLowSurrogate(c))
        return putUnicode(out, kReplacement);
    return putUnicode(out, c);
}

#if defined(__SSE2__)

constexpr std::size_t kVectorUnits = 16;

// All-ones in each lane that holds printable ASCII other than \ { }.
inline __m128i plainLanes(__m128i units) {
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x1F)),
                                            _mm_cmplt_epi16(units, _mm_set1_epi16(0x7F)));
    const __m128i reserved =
        _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('\\')),
                     _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('{')),
                                  _mm_cmpeq_epi16(units, _mm_set1_epi16('}'))));
    return _mm_andnot_si128(reserved, printable);
}

// Copies 16 code units as bytes when every one of them is plain ASCII.
inline bool copyPlainBlock(const char16_t* p, char* out) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    if (_mm_movemask_epi8(_mm_and_si128(plainLanes(low), plainLanes(high))) != 0xFFFF) {
        return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    return true;
}

#else

constexpr std::size_t kVectorUnits = 1;
inline bool copyPlainBlock(const char16_t*, char*) {
    return false;
}

#endif

// Escapes code units from p up to stop (a surrogate pair may take one more).
inline char* putUnits(char* out, const char16_t*& p, const char16_t* stop, const char16_t* end) {
    while (p < stop) {
        const char16_t c = *p;
        if (c < 0x80 && kAsciiActions[c] == AsciiAction::Copy) {
            *out++ = char(c);
            ++p;
        } else {
            out = putSpecial(out, p, end);
        }
    }
    return out;
}

struct Utf8Lead {
    int continuations;
    char32_t bits;
    // The range of the first continuation byte, which rules out overlong
    // forms, surrogates and code points past U+10FFFF.
    unsigned low;
    unsigned high;
};

// What a byte starts; nullopt for one that starts nothing: a continuation
// byte, the overlong leads C0 and C1, and F5-FF.
std::optional<Utf8Lead> utf8Lead(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF)
        return Utf8Lead{1, byte & 0x1Fu, 0x80, 0xBF};
    if (byte >= 0xE0 && byte <= 0xEF) {
        return Utf8Lead{2, byte & 0x0Fu, byte == 0xE0 ? 0xA0u : 0x80u,
                        byte == 0xED ? 0x9Fu : 0xBFu};
    }
    if (byte >= 0xF0 && byte <= 0xF4) {
        return Utf8Lead{3, byte & 0x07u, byte == 0xF0 ? 0x90u : 0x80u,
                        byte == 0xF4 ? 0x8Fu : 0xBFu};
    }
    return std::nullopt;
}

void appendUtf16(std::u16string& text, char32_t code) {
    if (code >= 0x10000) {
        text.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
        text.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
        text.push_back(char16_t(code));
    }
}

// The face is UTF-8, as the format holds it, decoded strictly: each
// maximal piece of an ill-formed sequence becomes one U+FFFD, as Unicode
// recommends and as readers do.
std::u16string utf16FromUtf8(std::string_view utf8) {
    std::u16string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i++]);
        if (byte < 0x80) {
            text.push_back(byte);
            continue;
        }
        const auto lead = utf8Lead(byte);
        if (!lead) {
            text.push_back(kReplacement);
            continue;
        }
        char32_t code = lead->bits;
        unsigned low = lead->low, high = lead->high;
        int missing = lead->continuations;
        for (; missing > 0 && i < utf8.size(); --missing, ++i) {
            const auto next = static_cast<unsigned char>(utf8[i]);
            if (next < low || next > high)
                break;
            code = (code << 6) | (next & 0x3Fu);
            low = 0x80;
            high = 0xBF;
        }
        if (missing > 0)
            text.push_back(kReplacement);
        else
            appendUtf16(text, code);
    }
    return text;
}

// A face name ends at ';' in the font table, and readers end it there
// whatever the escape (LibreOffice takes \'3b for a list separator, unrtf
// drops it): the face's own ';' is left out.
std::string escapedFace(std::string_view face) {
    std::u16string text = utf16FromUtf8(face);
    std::erase(text, u';');
    std::string escaped(text.size() * kMaxBytesPerUnit, '\0');
    char* out = escaped.data();
    for (const char16_t *p = text.data(), *end = p + text.size(); p != end;) {
        if (*p < 0x80 && kAsciiActions[*p] == AsciiAction::Copy) {
            *out++ = char(*p++);
        } else {
            out = putSpecial(out, p, end);
        }
    }
    escaped.resize(std::size_t(out - escaped.data()));
    return escaped;
}

std::string colourTable(const Rgb& colour) {
    return "{\\colortbl ;\\red" + std::to_string(colour.red) + "\\green" +
           std::to_string(colour.green) + "\\blue" + std::to_string(colour.blue) + ";}\n";
}

}  // namespace

RtfWriter::RtfWriter(ByteSink& sink, const CharacterFormat& format)
    : sink_(sink), buffer_(new char[BufferSize]) {
    writeHeader(format);
}

RtfWriter::~RtfWriter() = default;

void RtfWriter::writeHeader(const CharacterFormat& format) {
    std::string header = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset" +
                         std::to_string(format.charset) + " " + escapedFace(format.face) + ";}}\n";
    // The first colour-table entry is the automatic colour; the text refers
    // to an entry only when it has a fixed colour.
    if (format.colour)
        header += colourTable(*format.colour);
    // Without a generator, LibreOffice takes runs of spaces for Word's
    // spacing and widens them.
    header += "{\\*\\generator Glimwick;}\n\\uc1\\pard\\plain\\f0";
    if (format.pointSize > 0)
        header += "\\fs" + std::to_string(format.pointSize * 2);
    if (format.bold)
        header += "\\b";
    if (format.italic)
        header += "\\i";
    if (format.underline)
        header += "\\ul";
    if (format.strikeOut)
        header += "\\strike";
    if (format.colour)
        header += "\\cf1";
    // This space ends the last control word, so that text may follow.
    header += ' ';
    append(header);
}

void RtfWriter::paragraph(std::u16string_view line) {
    requireOpen();
    writeText(line);
    append("\\par\n");
}

void RtfWriter::finish(std::u16string_view unterminatedLastLine) {
    requireOpen();
    writeText(unterminatedLastLine);
    append("}\n");
    done_ = true;
    flush();
    finished_ = true;
}

void RtfWriter::writeText(std::u16string_view text) {
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    while (p != end) {
        // Each pass takes as many code units as the free space holds at the
        // longest escape, so the loop below needs no bounds checks.
        if (BufferSize - used_ < 64 * kMaxBytesPerUnit)
            flush();
        const std::size_t units =
            std::min<std::size_t>((BufferSize - used_) / kMaxBytesPerUnit - 1, end - p);
        const char16_t* const stop = p + units;
        char* out = buffer_.get() + used_;
        // Plain ASCII goes 16 units at a time; a block with anything else
        // in it goes unit by unit. A surrogate pair may reach one unit past
        // a block or past stop; the -1 above leaves room for it.
        while (stop - p >= std::ptrdiff_t(kVectorUnits)) {
            if (copyPlainBlock(p, out)) {
                p += kVectorUnits;
                out += kVectorUnits;
            } else {
                out = putUnits(out, p, p + kVectorUnits, end);
            }
        }
        out = putUnits(out, p, stop, end);
        used_ = std::size_t(out - buffer_.get());
    }
}

void RtfWriter::append(std::string_view bytes) {
    while (!bytes.empty()) {
        if (used_ == BufferSize)
            flush();
        const std::size_t n = std::min(bytes.size(), BufferSize - used_);
        std::memcpy(buffer_.get() + used_, bytes.data(), n);
        used_ += n;
        bytes.remove_prefix(n);
    }
}

void RtfWriter::flush() {
    const std::size_t n = std::exchange(used_, 0);
    if (n == 0)
        return;
    // Spent for good should the sink throw.
    const bool wasDone = std::exchange(done_, true);
    sink_.write(std::string_view(buffer_.get(), n));
    done_ = wasDone;
}

void RtfWriter::requireOpen() const {
    if (done_)
        throw std::logic_error("RtfWriter: the document is already finished");
}

}  // namespace glimwick
