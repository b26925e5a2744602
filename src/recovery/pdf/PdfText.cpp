#include "recovery/pdf/PdfText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "recovery/LineBuilder.h"
#include "recovery/pdf/CommonWords.h"
#include "recovery/pdf/Encodings.h"
#include "recovery/pdf/SubstitutionSolver.h"

namespace glimwick::recovery::pdf {
namespace {

// Parent links in damaged data can form a loop; the walk up the page tree gives up after this many
// steps.
constexpr int kMaxParentHops = 32;
// Codes of one font kept for matching and solving.
constexpr std::size_t kMaxSample = 1u << 21;
// A TJ adjustment below this (thousandths of an em) is a word space.
constexpr float kWordAdjustment = -200;
// A jump along the line wider than this share of an em is a word space.
constexpr float kWordGap = 0.15f;
// Fonts, and the codes their maps hold all together: bounds for damaged or
// hostile files (real ones use a few dozen fonts).
constexpr std::size_t kMaxFonts = 4096;
// Counted once for each font when it is built, in FontDirectory::font().
constexpr std::size_t kMaxMappedCodes = 1u << 22;
// Codes of all fonts together kept for matching and solving.
constexpr std::size_t kMaxSamples = 16u << 20;

// ---------------------------------------------------------------------------
// Fonts

struct Font {
    // Name used in the notes: the BaseFont, or the resource name when there is none.
    std::string label;
    CodeMap map;            // what the surviving objects tell
    CodeMap recovered;      // what was matched or solved
    bool trusted = false;   // map comes from a ToUnicode map or a stated encoding
    bool resolved = false;  // the font's dictionary survives
    bool twoByte = false;
    std::vector<std::uint32_t> sources;               // the map and program streams it refers to
    // Keyed by character code; codes without an entry fall back on defaultWidth, then on a guess.
    std::unordered_map<std::uint32_t, float> widths;  // in ems
    float defaultWidth = -1;                          // in ems; negative when unknown

    // Gathered from the text.
    std::uint64_t shown = 0, known = 0;
    // Each string is stored behind its length in two bytes, high byte first. The bytes are cut
    // into codes later, by gatherCodes(), because the code length of a lost font is known only
    // after all its strings were seen.
    std::string raw;  // the strings shown, with a zero-length marker between runs
    // The codes cut from raw, with kCodeBreak where raw has a marker. Empty until
    // LostMaps::recover() has run.
    std::vector<std::uint32_t> sample;
    // One string of odd length is enough to rule out two-byte codes for a font whose dictionary is
    // lost.
    bool oddString = false;
    std::size_t strings = 0;

    // A font without dictionary or code spaces uses the guess in twoByte; the last byte of an odd
    // string is then a code of its own rather than a read past the end.
    std::size_t codeLength(std::string_view s, std::size_t pos) const {
        if (!resolved && !map.hasCodeSpace())
            return std::min<std::size_t>(twoByte ? 2 : 1, s.size() - pos);
        return map.codeLength(s, pos);
    }
    // The font's own map goes first, so a recovered character can fill a gap but not replace what
    // the document states. The text is appended to out, which callers rely on to build up whole
    // samples.
    bool text(std::uint32_t code, std::u32string& out) const {
        return map.lookup(code, out) || recovered.lookup(code, out);
    }
    // In ems. Without any stated width, a quarter em for a space and half an em for other
    // characters keep the pen position close enough for finding word gaps.
    float width(std::uint32_t code, bool isSpace) const {
        if (const auto it = widths.find(code); it != widths.end())
            return it->second;
        if (defaultWidth >= 0)
            return defaultWidth;
        return isSpace ? 0.25f : 0.5f;
    }
};

// Reads a code high byte first: 0x01 0x2C gives 0x012C = 300. The caller must keep the bytes read,
// at most four, inside s.
std::uint32_t codeAt(std::string_view s, std::size_t pos, std::size_t length) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < length && i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(s[pos + i]);
    return v;
}

// Subset fonts are named with six capitals and a plus, as in "ABCDEF+Times"; at least one
// character must follow the plus.
bool isSubsetName(std::string_view name) {
    if (name.size() < 8 || name[6] != '+')
        return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Matches by the start of the name, so "Helvetica-Bold" counts too. Symbol and Dingbats fonts are
// turned away first, since their codes do not stand for Latin letters.
bool isStandardFontName(std::string_view name) {
    static const char* const kNames[] = {"Times", "Helvetica", "Courier", "Arial", "TimesNewRoman"};
    if (name.find("Symbol") != std::string_view::npos ||
        name.find("Dingbats") != std::string_view::npos)
        return false;
    for (const char* n : kNames) {
        if (name.substr(0, std::string_view(n).size()) == n)
            return true;
    }
    return false;
}

// Builds a Font from its dictionary alone, without looking at the text. Sources of characters are
// tried from the most to the least direct, and the later ones fill just the codes still missing.
// Keeps a reference to the store, which must outlive it.
class FontBuilder {
public:
    explicit FontBuilder(const ObjectStore& store) : store_(store) {}

    std::unique_ptr<Font> build(const PdfValue& dict) const {
        auto font = std::make_unique<Font>();
        font->resolved = true;
        const PdfValue* base = store_.lookup(&dict, "BaseFont");
        if (base && base->isName())
            font->label = base->text;
        const PdfValue* subtype = store_.lookup(&dict, "Subtype");
        if (subtype && subtype->isName("Type0"))
            buildComposite(dict, *font);
        else
            buildSimple(dict, subtype && subtype->isName("Type3"), *font);
        return font;
    }

private:
    // Takes the entry unresolved, since the stream is known by its object number. The number is
    // noted as a source even when the store has no CMap for it, so that orphanMaps() does not
    // offer a claimed stream to another font.
    const CMapProduct* cmapOf(const PdfValue* ref, Font& font) const {
        if (!ref || !ref->isRef())
            return nullptr;
        font.sources.push_back(ref->ref.number);
        return store_.cmap(ref->ref.number);
    }

    // The first of the three entries with a readable program wins; those tried before it are still
    // noted as sources.
    const FontProgramInfo* programOf(const PdfValue* descriptor, Font& font) const {
        descriptor = store_.resolve(descriptor);
        if (!descriptor)
            return nullptr;
        for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
            const PdfValue* ref = descriptor->get(key);
            if (ref && ref->isRef()) {
                font.sources.push_back(ref->ref.number);
                if (const FontProgramInfo* info = store_.fontProgram(ref->ref.number))
                    return info;
            }
        }
        return nullptr;
    }

    // Composite fonts, with codes of two bytes unless code spaces say otherwise. The ToUnicode map
    // is filled in first; Unicode codes or the names and characters of the embedded program then
    // complete it where it has gaps.
    void buildComposite(const PdfValue& dict, Font& font) const {
        font.twoByte = true;
        font.map.setDefaultLength(2);
        const PdfValue* encodingRef = dict.get("Encoding");
        const PdfValue* encoding = store_.resolve(encodingRef);
        const CMapProduct* encodingCMap = cmapOf(encodingRef, font);
        bool unicodeCodes = false;
        // With such an encoding the codes are UTF-16 units themselves: code 0x0041 is "A".
        if (encoding && encoding->isName()) {
            const std::string& name = encoding->text;
            unicodeCodes =
                name.find("UCS2") != std::string::npos || name.find("UTF16") != std::string::npos;
        }
        const CMapProduct* toUnicode = cmapOf(dict.get("ToUnicode"), font);
        if (toUnicode) {
            font.map.fillFrom(toUnicode->toUnicode);
            font.trusted = !toUnicode->toUnicode.empty();
        }
        // Codes are cut by the encoding CMap's code spaces; Identity and the
        // predefined CMaps of Unicode use two bytes.
        if (encodingCMap && encodingCMap->cids.hasCodeSpace())
            font.map.copyCodeSpaces(encodingCMap->cids);
        const PdfValue* descendants = store_.lookup(&dict, "DescendantFonts");
        const PdfValue* cidFont =
            descendants && descendants->isArray() && !descendants->items.empty()
                ? store_.resolve(&descendants->items[0])
                : nullptr;
        if (cidFont) {
            readCidWidths(*cidFont, font);
            if (font.label.empty()) {
                const PdfValue* base = store_.lookup(cidFont, "BaseFont");
                if (base && base->isName())
                    font.label = base->text;
            }
        }
        if (unicodeCodes) {
            for (std::uint32_t c = 0x20; c < 0x10000; ++c) {
                // Halves of surrogate pairs are no characters on their own, so they stay unmapped.
                if (!font.map.contains(c) && (c < 0xD800 || c > 0xDFFF))
                    font.map.set(c, std::u32string(1, char32_t(c)));
            }
            font.trusted = true;
            return;
        }
        // Glyph ids of the embedded program, by identity of CID and glyph.
        const FontProgramInfo* program =
            cidFont ? programOf(store_.lookup(cidFont, "FontDescriptor"), font) : nullptr;
        // Codes equal glyph numbers only without an encoding CMap of the font's own; with one, a
        // glyph's text would land on the wrong code.
        if (program && !encodingCMap) {
            std::u32string text;
            for (const auto& [glyph, name] : program->glyphNames) {
                text.clear();
                if (!font.map.contains(glyph) && program->glyphTextOf(glyph, text))
                    font.map.set(glyph, text);
            }
            for (const auto& [glyph, c] : program->glyphText) {
                if (!font.map.contains(glyph))
                    font.map.set(glyph, std::u32string(1, c));
            }
            // A program that names no glyph and gives no characters leaves the font open to
            // matching and solving.
            if (!program->glyphNames.empty() || !program->glyphText.empty())
                font.trusted = true;
        }
    }

    // Reads the two forms of /W, which may be mixed. [10 [500 600] 20 22 250] gives 0.5 and 0.6 em
    // to 10 and 11, and 0.25 em to each of 20, 21 and 22. The first malformed entry ends the
    // reading, and the widths before it stay.
    void readCidWidths(const PdfValue& cidFont, Font& font) const {
        const PdfValue* dw = store_.lookup(&cidFont, "DW");
        // The default width is one em when the dictionary gives none.
        font.defaultWidth = dw && dw->isNumber() ? float(dw->number / 1000) : 1.0f;
        const PdfValue* w = store_.lookup(&cidFont, "W");
        if (!w || !w->isArray())
            return;
        const auto& items = w->items;
        for (std::size_t i = 0; i + 1 < items.size() && font.widths.size() < 65536;) {
            const PdfValue* first = store_.resolve(&items[i]);
            const PdfValue* next = store_.resolve(&items[i + 1]);
            long long c = 0;
            if (!first || !first->asInt(c) || c < 0 || !next)
                break;
            if (next->isArray()) {
                for (std::size_t k = 0; k < next->items.size(); ++k) {
                    if (next->items[k].isNumber())
                        font.widths[std::uint32_t(c + (long long)k)] =
                            float(next->items[k].number / 1000);
                }
                i += 2;
            } else if (i + 2 < items.size()) {
                long long last = 0;
                const PdfValue* width = store_.resolve(&items[i + 2]);
                // A reversed range, or one wider than two-byte codes can span, is damage; the
                // check also bounds the loop below.
                if (!next->asInt(last) || !width || !width->isNumber() || last < c ||
                    last - c > 65535)
                    break;
                for (long long k = c; k <= last; ++k)
                    font.widths[std::uint32_t(k)] = float(width->number / 1000);
                i += 3;
            } else {
                break;
            }
        }
    }

    // Simple fonts, where each byte is a code. The order matters, as each step leaves mapped codes
    // alone: the ToUnicode map, the differences, the program's own encoding, then the base
    // encoding. The font ends up trusted when one of them tells enough about its codes, which
    // keeps it out of LostMaps.
    void buildSimple(const PdfValue& dict, bool type3, Font& font) const {
        font.map.setDefaultLength(1);
        font.map.addCodeSpace(1, 0, 0xFF);
        const PdfValue* descriptor = store_.lookup(&dict, "FontDescriptor");
        readSimpleWidths(dict, descriptor, type3, font);
        const CMapProduct* toUnicode = cmapOf(dict.get("ToUnicode"), font);
        if (toUnicode && !toUnicode->toUnicode.empty()) {
            font.map.fillFrom(toUnicode->toUnicode);
            font.trusted = true;
        }
        // Then the encoding: the differences, the base encoding, the program's own.
        const PdfValue* encoding = store_.lookup(&dict, "Encoding");
        const FontProgramInfo* program = programOf(descriptor, font);
        std::optional<BaseEncoding> baseEncoding;
        bool stated = false;
        if (encoding && encoding->isName()) {
            baseEncoding = encodingNamed(encoding->text);
            stated = baseEncoding.has_value();
        } else if (encoding && encoding->isDict()) {
            const PdfValue* baseName = store_.lookup(encoding, "BaseEncoding");
            if (baseName && baseName->isName())
                baseEncoding = encodingNamed(baseName->text);
            const PdfValue* differences = store_.lookup(encoding, "Differences");
            if (differences && differences->isArray()) {
                // A number sets the code and each name takes the current one and moves on: [65 /A
                // /B] maps 65 to "A" and 66 to "B". Names before the first number are ignored, as
                // the code is still -1.
                long long code = -1;
                std::u32string text;
                std::size_t names = 0, understood = 0;
                for (const PdfValue& item : differences->items) {
                    if (item.isNumber()) {
                        item.asInt(code);
                    } else if (item.isName() && code >= 0 && code < 256) {
                        ++names;
                        text.clear();
                        if (appendGlyphText(item.text, text)) {
                            ++understood;
                            if (!font.map.contains(std::uint32_t(code)))
                                font.map.set(std::uint32_t(code), text);
                        }
                        // Moves on for names that were not understood too, so the names after them
                        // keep their right codes.
                        ++code;
                    }
                }
                // Names that tell nothing ("g12", "a3") leave the codes to solve.
                stated = understood * 2 >= names;
            }
        }
        if (program) {
            std::u32string text;
            for (std::uint32_t code = 0; code < 256; ++code) {
                text.clear();
                // The program's own encoding counts only when the dictionary names no base
                // encoding, which would take its place.
                if (!font.map.contains(code) && !baseEncoding && program->codeText(code, text))
                    font.map.set(code, text);
            }
            if (!baseEncoding && program->standardEncoding)
                baseEncoding = BaseEncoding::Standard;
            // Codes that lead only to glyphs without names say nothing about characters, so they
            // do not make the encoding stated.
            if (!program->codeNames.empty() || !program->codeGlyphs.empty())
                stated = stated || !program->codeNames.empty() || !program->glyphNames.empty();
        }
        // A whole font with a standard name can be taken to use the usual encoding. A subset may
        // have numbered its codes afresh, so its name alone proves nothing.
        const bool standard14 = !isSubsetName(font.label) && isStandardFontName(font.label);
        if (!baseEncoding && (stated || standard14))
            baseEncoding = BaseEncoding::Standard;
        if (baseEncoding) {
            for (std::uint32_t code = 0; code < 256; ++code) {
                const char16_t c = encodedCharacter(*baseEncoding, std::uint8_t(code));
                // Zero means that the encoding has no character at this code.
                if (c != 0 && !font.map.contains(code))
                    font.map.set(code, std::u32string(1, char32_t(c)));
            }
            stated = true;
        }
        font.trusted = font.trusted || stated;
    }

    // Brings widths to ems, the unit Font::width() returns. The entry at index i belongs to the
    // code FirstChar + i: with FirstChar 32, the second width is that of code 33.
    void readSimpleWidths(const PdfValue& dict, const PdfValue* descriptor, bool type3,
                          Font& font) const {
        // Widths are in thousandths of an em except in Type 3 fonts, whose matrix sets the scale:
        // with 0.01 in it, a width of 50 is 0.5 em. The sign is dropped, as a mirrored font still
        // has positive widths.
        double scale = 0.001;
        if (type3) {
            const PdfValue* matrix = store_.lookup(&dict, "FontMatrix");
            if (matrix && matrix->isArray() && !matrix->items.empty() &&
                matrix->items[0].isNumber())
                scale = std::fabs(matrix->items[0].number);
        }
        const PdfValue* missing = store_.lookup(descriptor, "MissingWidth");
        // A missing width of zero is passed over, so that width() guesses rather than letting such
        // codes take no room.
        if (missing && missing->isNumber() && missing->number > 0)
            font.defaultWidth = float(missing->number * scale);
        const PdfValue* first = store_.lookup(&dict, "FirstChar");
        const PdfValue* widths = store_.lookup(&dict, "Widths");
        long long firstChar = 0;
        if (!first || !first->asInt(firstChar) || !widths || !widths->isArray())
            return;
        for (std::size_t i = 0; i < widths->items.size() && i < 256; ++i) {
            const PdfValue* w = store_.resolve(&widths->items[i]);
            if (w && w->isNumber())
                font.widths[std::uint32_t(firstChar + (long long)i)] = float(w->number * scale);
        }
    }

    const ObjectStore& store_;
};

// ---------------------------------------------------------------------------
// Which font a resource name stands for in a content stream

struct StreamContext {
    // Points into the object store, which must outlive the context.
    const PdfValue* resources = nullptr;
    std::uint32_t scope = 0;  // what the resources belong to, for fonts whose object is lost
};

// Finds the Font for a resource name, in the context of the stream that uses it. Two indexes are
// made at the start: content streams to the resources of their page, and font names to the font
// objects called so anywhere. Fonts are built at their first use and then shared, so codes
// gathered in one stream help to decode the others.
class FontDirectory {
public:
    explicit FontDirectory(const ObjectStore& store) : store_(store), builder_(store) {
        indexPages();
        indexFontNames();
    }

    // A page's claim on the stream goes before the stream's own dictionary. With neither, the
    // context is empty and fonts can be found by name alone.
    StreamContext context(ObjectId stream) const {
        if (const auto it = contexts_.find(stream.number); it != contexts_.end())
            return it->second;
        // A form keeps its resources in its own dictionary.
        const PdfValue* dict = store_.object(stream.number);
        if (dict) {
            const PdfValue* resources = store_.lookup(dict, "Resources");
            if (resources && resources->isDict())
                return {resources, stream.number};
        }
        return {};
    }

    // The font a name stands for in a stream's context; created on first use.
    Font* font(const StreamContext& context, std::string_view name) {
        // Fonts are told apart by object ("o12"), by the resources holding them
        // directly ("d7/F1"), or only by name when all that is lost ("n/F1").
        std::string key;
        // The entry is fetched unresolved, because its object number is what lets pages sharing a
        // font object share one Font.
        const PdfValue* fonts = store_.lookup(context.resources, "Font");
        const PdfValue* entry = fonts ? fonts->get(name) : nullptr;
        if (entry && entry->isRef()) {
            key.append("o").append(std::to_string(entry->ref.number));
        } else if (entry && entry->isDict()) {
            key.append("d").append(std::to_string(context.scope)).append("/").append(name);
        } else if (const auto it = names_.find(std::string(name));
                   it != names_.end() && it->second.size() == 1) {
            // The stream's resources are lost, but the name means one font throughout.
            key.append("o").append(std::to_string(*it->second.begin()));
        } else {
            // Lost fonts of the same name end up in one Font here, whichever stream shows them, so
            // their codes are pooled for recovery.
            key.append("n/").append(name);
        }
        // Fonts already made are still found at the limit; only new ones get the shared
        // placeholder, which has no map and is not listed in fonts().
        if (fonts_.size() >= kMaxFonts && !fonts_.count(key))
            return &unreadable_;  // damage or a hostile file: no more fonts
        auto [it, added] = fonts_.try_emplace(key);
        if (added) {
            const PdfValue* dict = nullptr;
            // The key holds the object number, also when it came from the name index and there is
            // no entry.
            if (key[0] == 'o')
                dict = store_.object(std::uint32_t(std::stoul(key.substr(1))));
            else if (entry)
                dict = entry;
            if (dict && dict->isDict()) {
                it->second = builder_.build(*dict);
            } else {
                // The dictionary is gone: resolved stays false, so the code length is guessed from
                // the strings and the map has to be recovered.
                it->second = std::make_unique<Font>();
            }
            if (it->second->label.empty())
                it->second->label = std::string(name);
            mappedCodes_ += it->second->map.size();
            if (mappedCodes_ > kMaxMappedCodes) {
                // Past the budget of mapped codes, a font's text is left out.
                it->second->map = CodeMap();
                // Marked as trusted so that LostMaps does not try to recover it. The count never
                // goes down, so fonts built after this one lose their maps as well.
                it->second->resolved = it->second->trusted = true;
            }
            // Pointers stay valid as the table grows, since each Font is held by its own
            // unique_ptr.
            order_.push_back(it->second.get());
        }
        return it->second.get();
    }

    const std::vector<Font*>& fonts() const { return order_; }

private:
    // Climbs from a page through its parents until a node has resources, as pages inherit them.
    // Scope becomes the object holding the resources: the referenced one, or else the node itself.
    // Pages inheriting one dictionary thus get the same scope, and share the fonts written
    // directly in it. Without resources on the way, scope is left as it was.
    const PdfValue* inheritedResources(const PdfValue* node, std::uint32_t& scope,
                                       std::uint32_t self) const {
        for (int hop = 0; node && hop < kMaxParentHops; ++hop) {
            const PdfValue* raw = node->get("Resources");
            if (raw) {
                scope = raw->isRef() ? raw->ref.number : self;
                return store_.resolve(raw);
            }
            const PdfValue* parent = node->get("Parent");
            if (!parent || !parent->isRef())
                break;
            self = parent->ref.number;
            node = store_.object(self);
        }
        return nullptr;
    }

    void indexPages() {
        store_.forEach([&](std::uint32_t number, const PdfValue& value) {
            if (!value.isDict())
                return;
            // A page that lost its type still counts if it has contents; an object of another
            // stated type does not.
            const PdfValue* type = value.get("Type");
            if (type && !type->isName("Page"))
                return;
            const PdfValue* contents = value.get("Contents");
            if (!contents)
                return;
            StreamContext context;
            context.resources = inheritedResources(&value, context.scope, number);
            if (!context.scope)
                context.scope = number;
            auto add = [&](const PdfValue& v) {
                // When several pages show one stream, the first page visited sets its context.
                // Contents that are no reference, such as the text of a note, add nothing.
                if (v.isRef())
                    contexts_.emplace(v.ref.number, context);
            };
            const PdfValue* list = store_.resolve(contents);
            // The reference may lead to an array of streams instead of a stream; then the items
            // are added below and the array's own number is not.
            if (contents->isRef() && (!list || !list->isArray()))
                add(*contents);
            if (list && list->isArray()) {
                for (const PdfValue& item : list->items)
                    add(item);
            }
        });
    }

    // Every name that some surviving dictionary gives to a font object: in
    // resources (of pages, forms, or on their own) and in font name dictionaries.
    void indexFontNames() {
        store_.forEach([&](std::uint32_t, const PdfValue& value) { indexFontNames(value, 0); });
    }

    // With a "Font" entry the value is taken as a resources dictionary, otherwise as a possible
    // list of font names itself. Entries count only if they refer to an object of type Font, which
    // sorts out unrelated dictionaries. Nested dictionaries are searched a few levels down;
    // referenced ones are objects of their own, which forEach() visits.
    void indexFontNames(const PdfValue& value, int depth) {
        if (!value.isDict() || depth > 3)
            return;
        const PdfValue* fonts = value.get("Font");
        const PdfValue* dict = fonts ? store_.resolve(fonts) : &value;
        if (dict && dict->isDict()) {
            for (std::size_t i = 0; i + 1 < dict->items.size(); i += 2) {
                const PdfValue& v = dict->items[i + 1];
                if (!v.isRef())
                    continue;
                const PdfValue* target = store_.object(v.ref.number);
                const PdfValue* type = target ? target->get("Type") : nullptr;
                // A set of object numbers, so one font named alike on many pages still counts as a
                // single meaning for font().
                if (type && type->isName("Font"))
                    names_[dict->items[i].text].insert(v.ref.number);
            }
        }
        for (std::size_t i = 1; i < value.items.size(); i += 2) {
            if (value.items[i].isDict())
                indexFontNames(value.items[i], depth + 1);
        }
    }

    const ObjectStore& store_;
    FontBuilder builder_;
    std::unordered_map<std::uint32_t, StreamContext> contexts_;
    std::unordered_map<std::string, std::set<std::uint32_t>> names_;
    std::unordered_map<std::string, std::unique_ptr<Font>> fonts_;
    std::vector<Font*> order_;
    std::size_t mappedCodes_ = 0;
    Font unreadable_;
};

// ---------------------------------------------------------------------------
// Walking the held text

// Reads the log's records, keeping the font text is shown in as the stream
// and font records set it: a font name stays chosen across streams, looked up
// in each one's resources.
class FontedReader {
public:
    FontedReader(const TextLog& log, FontDirectory& fonts) : reader_(log), fonts_(fonts) {}

    bool next(TextLog::Record& record) {
        if (!reader_.next(record))
            return false;
        if (record.op == TextLog::Op::Stream) {
            // The name chosen earlier is looked up again, since "F1" in this stream may be another
            // font than in the last.
            context_ = fonts_.context(record.stream);
            font_ = name_.empty() ? nullptr : fonts_.font(context_, name_);
        } else if (record.op == TextLog::Op::Font) {
            name_.assign(record.text);
            font_ = fonts_.font(context_, name_);
        }
        return true;
    }
    // Null where the log names no font yet, or one no resources hold.
    Font* font() const { return font_; }

private:
    TextLog::Reader reader_;
    FontDirectory& fonts_;
    StreamContext context_;
    std::string name_;
    Font* font_ = nullptr;
};

// Calls show(font, codes) for each string shown and brk(font) where the
// layout parts words, with the font each is shown in.
template <typename Show, typename Gap>
void walk(const TextLog& log, FontDirectory& fonts, Show show, Gap gap) {
    FontedReader reader(log, fonts);
    TextLog::Record record;
    while (reader.next(record)) {
        switch (record.op) {
            case TextLog::Op::Stream:
            case TextLog::Op::Font:
                break;
            case TextLog::Op::Show:
                if (reader.font())
                    show(*reader.font(), record);
                break;
            // Everything else, such as Adjust, Jump, NewLine and Lost, goes to gap, which judges
            // by itself whether words part there.
            default:
                if (reader.font())
                    gap(*reader.font(), record);
                break;
        }
    }
}

// Cuts the kept strings into codes. By now all strings are counted, so the code length of a lost
// font can be guessed: if lengths were odd or even by chance, eight even ones in a row would come
// up once in 256 times. Starts from an empty sample, so running it again gives the same result.
void gatherCodes(Font& font) {
    // Without a dictionary, two-byte codes show as strings of even length only.
    if (!font.resolved)
        font.twoByte = !font.oddString && font.strings >= 8;
    font.sample.clear();
    const std::string_view raw(font.raw);
    for (std::size_t i = 0; i < raw.size();) {
        // Two bytes can be read without a check, because appendRaw() and appendBreak() write
        // lengths and markers in full.
        const std::size_t length =
            static_cast<unsigned char>(raw[i]) << 8 | static_cast<unsigned char>(raw[i + 1]);
        i += 2;
        if (length == 0) {
            font.sample.push_back(kCodeBreak);
            continue;
        }
        const std::string_view s = raw.substr(i, length);
        i += length;
        for (std::size_t pos = 0; pos < s.size();) {
            // At least one byte is taken for each code, or the loop would not end.
            const std::size_t n = std::max<std::size_t>(1, font.codeLength(s, pos));
            font.sample.push_back(codeAt(s, pos, n));
            pos += n;
        }
    }
}

// Keeps a string for gatherCodes(), or drops it whole when the font's limit or the budget shared
// by all fonts is reached; decoding later is not affected, as it reads the log. An empty string is
// written as length 0 and so reads back as a break.
void appendRaw(Font& font, std::string_view codes, std::size_t& budget) {
    if (font.raw.size() + codes.size() > kMaxSample || codes.size() + 2 > budget)
        return;
    budget -= codes.size() + 2;
    // The length field has two bytes, so a longer string keeps its first 65535.
    const std::size_t n = std::min<std::size_t>(codes.size(), 0xFFFF);
    font.raw.push_back(char(n >> 8));
    font.raw.push_back(char(n & 0xFF));
    font.raw.append(codes.substr(0, n));
}

void appendBreak(Font& font) {
    if (font.raw.size() + 2 > kMaxSample)
        return;
    // Breaks that follow each other need a single marker.
    if (font.raw.size() >= 2 && font.raw[font.raw.size() - 1] == 0 &&
        font.raw[font.raw.size() - 2] == 0)
        return;
    font.raw.append(2, '\0');
}

// Share of the shown codes the map knows, counting repeats, so frequent codes weigh more: 98 known
// out of 100 shown give 0.98. Without any codes it is 1.
double coverage(const Font& font, const CodeMap& map) {
    std::size_t codes = 0, known = 0;
    for (const std::uint32_t code : font.sample) {
        if (code == kCodeBreak)
            continue;
        ++codes;
        known += map.contains(code) ? 1 : 0;
    }
    return codes ? double(known) / double(codes) : 1.0;
}

// The font's sample read through `lookup` (code, text to append to), each
// code it does not read as `unread`.
template <class Lookup>
std::u32string decodeSampleBy(const Font& font, Lookup lookup, char32_t unread) {
    std::u32string text;
    for (const std::uint32_t code : font.sample) {
        if (code == kCodeBreak)
            text.push_back(U' ');
        else if (!lookup(code, text))
            text.push_back(unread);
    }
    return text;
}

std::u32string decodeSample(const Font& font, const CodeMap& map) {
    return decodeSampleBy(
        font, [&](std::uint32_t code, std::u32string& out) { return map.lookup(code, out); }, U' ');
}

// Covers ASCII and Latin-1, where capitals lie 32 below their small letters: 0xC9 becomes 0xE9.
// 0xD7, the multiplication sign, lies among them but is no letter. Other characters come back
// unchanged.
char32_t lowerCase(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    return c;
}

// A word holding U+FFFD (a code not read) is left out.
void addWords(std::u32string_view text, std::unordered_map<std::u32string, std::uint32_t>& words) {
    std::u32string word;
    bool unread = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char32_t c = i < text.size() ? text[i] : U' ';
        if (c == U'\uFFFD') {
            unread = true;
        } else if (isWordCharacter(c) && !(c >= '0' && c <= '9')) {
            word.push_back(lowerCase(c));
        } else {
            if (!unread && word.size() >= 2 && words.size() < 200000)
                ++words[word];
            word.clear();
            unread = false;
        }
    }
}

// The text of a font whose map was recovered, each code it did not
// recover read as U+FFFD.
std::u32string decodeRecovered(const Font& font) {
    return decodeSampleBy(
        font, [&](std::uint32_t code, std::u32string& out) { return font.text(code, out); },
        U'\uFFFD');
}

// ---------------------------------------------------------------------------
// Lines

using WordSet = std::unordered_set<std::u32string>;

WordSet commonWordSet();

// The words of the whole text and the common words of the lists, which tell
// a hyphenated word from a compound; gathered when first asked (most texts
// never ask).
class KnownWords {
public:
    explicit KnownWords(const std::vector<Font*>& fonts) : fonts_(fonts) {}

    // Expects the word in lower case, as the words of the text are stored. The samples must have
    // been gathered and the maps recovered before the first call, since the set is built once and
    // not refreshed.
    bool contains(const std::u32string& word) {
        if (!ready_)
            gather();
        return words_.count(word) > 0;
    }

private:
    void gather();

    const std::vector<Font*>& fonts_;
    WordSet words_;
    bool ready_ = false;
};

WordSet commonWordSet() {
    WordSet words;
    for (const CommonWords& list : commonWords()) {
        std::u32string word;
        const std::string_view all = list.words;
        for (std::size_t i = 0; i <= all.size();) {
            // The lists are words parted by spaces; the end of the list closes the last word like
            // a space does.
            if (i == all.size() || all[i] == ' ') {
                if (!word.empty())
                    words.insert(word);
                word.clear();
                ++i;
                continue;
            }
            word.push_back(nextUtf8(all, i));
        }
    }
    return words;
}

bool isLetter(char32_t c) {
    return isWordCharacter(c) && !(c >= '0' && c <= '9');
}

// ASCII and Latin-1 small letters, without 0xF7, the division sign. For any other letter
// LineWriter keeps the hyphen and the line end.
bool isLowerLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7);
}

void KnownWords::gather() {
    ready_ = true;
    words_ = commonWordSet();
    // The words of the text, but not the halves of words hyphenated at a
    // line end: they are what is to be told apart.
    for (const Font* font : fonts_) {
        std::u32string text;
        // Breaks become line ends here rather than spaces, so that a hyphen right before one can
        // be recognised below. Recovered maps count too, through text().
        for (const std::uint32_t code : font->sample) {
            if (code == kCodeBreak)
                text.push_back(U'\n');
            else if (!font->text(code, text))
                text.push_back(U' ');
        }
        std::u32string word;
        bool afterBreak = false;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const char32_t c = i < text.size() ? text[i] : U' ';
            if (isLetter(c)) {
                word.push_back(lowerCase(c));
                continue;
            }
            // In "conve-", break, "nient", the hyphen keeps out "conve"; afterBreak is then set
            // again at the break itself and keeps out "nient". The next word is taken as usual.
            const bool beforeBreak = c == U'-' && i + 1 < text.size() && text[i + 1] == U'\n';
            if (word.size() >= 2 && !beforeBreak && !afterBreak)
                words_.insert(word);
            afterBreak = beforeBreak || (c == U'\n' && i > 0 && text[i - 1] == U'-');
            word.clear();
        }
    }
}

// Builds the lines, and keeps spaces single. A word hyphenated at a line end
// is joined with its rest on the next line, unless the hyphen was a
// compound's ("forty-two"): then it stays, with the line end.
class LineWriter {
public:
    LineWriter(LineSink& sink, KnownWords& known) : builder_(sink), known_(known) {}

    // Each character first settles what earlier ones left open: a word after a hyphen, a line end,
    // a held hyphen. Only then is it held or written itself, so the order of the checks must stay
    // as it is.
    void character(char32_t c) {
        if (rest_) {
            if (isLetter(c)) {
                restWord_.push_back(c);
                return;
            }
            settle();
        }
        if (breakPending_) {
            // A small letter after a hyphen and a line end may go on with the word. A soft hyphen
            // exists for this alone, so the halves are joined at once; with a real hyphen the rest
            // of the word is collected first, for settle() to judge.
            if (heldHyphen_ && isLowerLetter(c)) {
                if (heldHyphen_ == 0xAD) {
                    heldHyphen_ = 0;
                    breakPending_ = false;
                } else {
                    rest_ = true;
                    restWord_.assign(1, c);
                    return;
                }
            } else {
                endLine();
            }
        }
        // Another character follows on the same line, so the held hyphen was an ordinary one and
        // is written before it.
        releaseHyphen();
        const bool hyphen = c == U'-' || c == 0xAD || c == 0x2010;
        // After a letter the hyphen waits, because a line end may follow. Elsewhere, as in "-
        // item", it is written at once.
        if (hyphen && isLetter(last_)) {
            heldHyphen_ = c;
            return;
        }
        if (c == 0xAD)
            return;  // a soft hyphen inside a line is not shown
        // Drops a space after a space or at the start of a line, where last_ is 0.
        if (c == U' ' && (last_ == U' ' || last_ == 0))
            return;
        append(c);
    }

    void space() { character(U' '); }

    void unknown() {
        if (rest_)
            settle();
        if (breakPending_)
            endLine();
        releaseHyphen();
        builder_.unknown();
        // Stands for something visible, so that a space after it is kept.
        last_ = U'?';
        word_.clear();
    }

    // Only notes the break: the line ends when the next character shows that no hyphenated word
    // goes on. Breaks on an empty line change nothing, and several in a row count as one.
    void lineBreak() {
        if (rest_)
            settle();
        if (last_ != 0 || heldHyphen_)
            breakPending_ = true;
    }

    // Ends the line at once, without waiting for the next character. A held hyphen is written, so
    // a word is not joined across this point.
    void endLine() {
        if (rest_)
            settle();
        releaseHyphen();
        builder_.endLine();
        breakPending_ = false;
        last_ = 0;
        word_.clear();
    }

private:
    // Characters reach the builder through here, which keeps last_ and word_ in step with what is
    // written.
    void append(char32_t c) {
        builder_.append(c);
        last_ = c;
        if (isLetter(c))
            word_.push_back(c);
        else
            word_.clear();
    }

    // The word after a hyphen at a line end is complete: one word with the
    // part before when together they make a known word, or when either part
    // is no word on its own ("conve-" "nient"); two words of a compound,
    // the hyphen kept, when both parts are words ("forty-" "two").
    void settle() {
        rest_ = false;
        std::u32string before, after;
        for (const char32_t c : word_)
            before.push_back(lowerCase(c));
        for (const char32_t c : restWord_)
            after.push_back(lowerCase(c));
        // A first part of one or two letters is joined even if it is a word. "forty" and "two" are
        // both known and "fortytwo" is not, so that hyphen and the line end stay.
        const bool compound = !known_.contains(before + after) && before.size() >= 3 &&
                              known_.contains(before) && known_.contains(after);
        // The halves were copied above, so word_ may change here. When joined, word_ keeps the
        // first half and the letters below extend it, ready for another hyphen at the next line
        // end.
        if (!compound) {
            heldHyphen_ = 0;
        } else {
            releaseHyphen();
            builder_.endLine();
            last_ = 0;
            word_.clear();
        }
        breakPending_ = false;
        for (const char32_t c : restWord_)
            append(c);
        restWord_.clear();
    }

    void releaseHyphen() {
        // A soft hyphen that ended no joined word vanishes instead.
        if (heldHyphen_ && heldHyphen_ != 0xAD)
            append(heldHyphen_);
        heldHyphen_ = 0;
    }

    LineBuilder builder_;
    KnownWords& known_;
    // Last character written on the current line; 0 while the line is empty.
    char32_t last_ = 0;
    // A hyphen after a letter, not yet written; 0 when there is none.
    char32_t heldHyphen_ = 0;
    // A line break was seen, but the line is not ended yet.
    bool breakPending_ = false;
    std::u32string word_;      // the letters of the word being written
    bool rest_ = false;        // reading the word after a hyphen at a line end
    std::u32string restWord_;  // its letters so far
};

// What a mapped character is written as: ligatures apart, spaces as spaces;
// controls and private-use characters are no text (unknown).
void writeCharacter(LineWriter& writer, char32_t c) {
    // U+FB03 has index 3 and is written as "f", "f", "i". The letters go in one by one, so
    // hyphenation and word checks see plain words.
    if (c >= 0xFB00 && c <= 0xFB06) {
        static const char* const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
        for (const char* p = kLigatures[c - 0xFB00]; *p; ++p)
            writer.character(char32_t(*p));
    } else if (c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0 ||
               (c >= 0x2000 && c <= 0x200A)) {
        writer.space();
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xE000 && c <= 0xF8FF) || c == 0xFFFD ||
               c == 0xFEFF || c == 0x200B) {
        // The zero-width space and the byte order mark have no visible form, so they leave no
        // trace, not even the sign for an unknown character.
        if (c != 0x200B && c != 0xFEFF)
            writer.unknown();
    } else {
        writer.character(c);
    }
}

// Second pass: decodes the strings and turns pen movements into spaces and line breaks. It keeps a
// running estimate of how far the shown glyphs moved the pen, and compares it with where the next
// Jump goes; the difference is the gap a reader would see.
class Emitter {
public:
    Emitter(LineSink& sink, FontDirectory& fonts, KnownWords& known)
        : writer_(sink, known), fonts_(fonts) {}

    void run(const TextLog& log) {
        FontedReader reader(log, fonts_);
        TextLog::Record record;
        while (reader.next(record)) {
            switch (record.op) {
                case TextLog::Op::Stream:
                    // Text of different streams is not joined, not even a word hyphenated at the
                    // end of one.
                    writer_.endLine();
                    advance_ = 0;
                    break;
                case TextLog::Op::Font:
                    break;
                case TextLog::Op::Show:
                    // Text shown before a font is known leaves a single unknown mark, since it
                    // cannot be cut into codes.
                    if (reader.font())
                        show(*reader.font(), record);
                    else if (!record.text.empty())
                        writer_.unknown();
                    break;
                case TextLog::Op::Adjust:
                    // Negative adjustments widen the gap: at 10 units to the em, -250 writes a
                    // space and moves the pen 2.5 units on.
                    if (record.value < kWordAdjustment)
                        writer_.space();
                    advance_ -= record.value / 1000 * em_;
                    break;
                case TextLog::Op::Jump: {
                    // Forward past a gap, or back along the line: another word.
                    const float gap = record.value - advance_;
                    // Before any text is shown the em is 0, and the thresholds below would be 0
                    // too.
                    const float em = std::max(em_, 1e-3f);
                    if (gap > kWordGap * em || gap < -0.5f * em)
                        writer_.space();
                    advance_ = 0;
                    break;
                }
                case TextLog::Op::NewLine:
                    writer_.lineBreak();
                    advance_ = 0;
                    break;
                case TextLog::Op::Lost:
                    writer_.unknown();
                    break;
            }
        }
        writer_.endLine();
    }

private:
    void show(const Font& font, const TextLog::Record& record) {
        const std::string_view codes = record.text;
        const float em = record.value;
        em_ = em;
        // Character spacing as wide as a word space parts every glyph (some
        // writers justify lines so, two glyphs at a time).
        const bool spaced = record.charSpacing > -kWordAdjustment;
        std::u32string text;
        for (std::size_t pos = 0; pos < codes.size();) {
            const std::size_t n = std::max<std::size_t>(1, font.codeLength(codes, pos));
            const std::uint32_t code = codeAt(codes, pos, n);
            // Between the glyphs of one string, not before the first: what comes before the string
            // is judged by the adjustments and jumps.
            if (spaced && pos > 0)
                writer_.space();
            pos += n;
            text.clear();
            if (font.text(code, text)) {
                for (const char32_t c : text)
                    writeCharacter(writer_, c);
            } else {
                writer_.unknown();
            }
            // Unknown codes move the pen as well, or the next jump would look like a gap.
            advance_ += font.width(code, text == U" ") * em + record.charSpacing / 1000 * em;
            // PDF applies word spacing to the single-byte code 32 only, whatever that code shows;
            // a two-byte code 32 gets none.
            if (n == 1 && code == 32)
                advance_ += record.wordSpacing / 1000 * em;
        }
    }

    LineWriter writer_;
    FontDirectory& fonts_;
    float advance_ = 0;  // along the line since the run began, in user space units
    float em_ = 0;
};

// ---------------------------------------------------------------------------
// Fonts whose maps are lost

struct Candidate {
    // Points into the object store or into the caller's programMaps; both must outlive the
    // candidate.
    const CodeMap* map;
    std::string label;
};

// The maps and programs no surviving font claims: they belonged to fonts
// whose dictionaries are lost.
std::vector<Candidate> orphanMaps(const ObjectStore& store, const std::vector<Font*>& fonts,
                                  std::vector<CodeMap>& programMaps) {
    // Maps and programs of fonts the text reaches are theirs; a font
    // dictionary that survives but that no content reaches is as lost as
    // its resources.
    std::set<std::uint32_t> claimed;
    // Sources were noted while the fonts were built, so every font of the text must have been
    // looked up by now.
    for (const Font* font : fonts)
        claimed.insert(font->sources.begin(), font->sources.end());
    std::vector<Candidate> candidates;
    for (const auto& [number, cmap] : store.cmaps()) {
        if (!claimed.count(number) && !cmap->toUnicode.empty())
            candidates.push_back({&cmap->toUnicode, "map " + std::to_string(number)});
    }
    // Candidates keep pointers to the elements, so the vector must not move them while it grows.
    programMaps.reserve(store.fontPrograms().size());
    for (const auto& [number, program] : store.fontPrograms()) {
        if (claimed.count(number))
            continue;
        CodeMap map;
        std::u32string text;
        for (std::uint32_t code = 0; code < 256; ++code) {
            text.clear();
            if (program->codeText(code, text))
                map.set(code, text);
        }
        if (!map.empty()) {
            programMaps.push_back(std::move(map));
            candidates.push_back({&programMaps.back(), "program " + std::to_string(number)});
        }
    }
    return candidates;
}

class LostMaps {
public:
    LostMaps(const ObjectStore& store, const std::vector<Font*>& fonts, TextNotes& notes,
             bool solveAny)
        : store_(store), fonts_(fonts), notes_(notes), solveAny_(solveAny) {}

    void recover() {
        std::vector<Font*> lost;
        for (Font* font : fonts_) {
            gatherCodes(*font);
            // A font with a map of its own keeps it: codes the map does not
            // know are damage (or glyphs without characters), not letters.
            if (!font->sample.empty() && !font->trusted)
                lost.push_back(font);
        }
        if (lost.empty())
            return;
        std::unordered_map<std::u32string, std::uint32_t> words;
        for (const Font* font : fonts_) {
            if (font->trusted && !font->sample.empty())
                addWords(decodeSample(*font, font->map), words);
        }
        auto model = std::make_unique<LanguageModel>(words);
        std::vector<CodeMap> programMaps;
        std::vector<Candidate> candidates = orphanMaps(store_, fonts_, programMaps);
        standardMaps_.resize(3);
        const BaseEncoding kBases[] = {BaseEncoding::WinAnsi, BaseEncoding::Standard,
                                       BaseEncoding::MacRoman};
        // Only ASCII: writers put ligatures and other glyphs of their own
        // above it (through /Differences that are lost with the font).
        for (int i = 0; i < 3; ++i) {
            for (std::uint32_t code = 0x20; code < 0x7F; ++code) {
                const char16_t c = encodedCharacter(kBases[i], std::uint8_t(code));
                if (c)
                    standardMaps_[i].set(code, std::u32string(1, char32_t(c)));
            }
        }
        // Largest texts first: they decide best, and take their map first.
        std::sort(lost.begin(), lost.end(),
                  [](const Font* a, const Font* b) { return a->sample.size() > b->sample.size(); });
        std::set<const CodeMap*> taken;
        for (std::size_t i = 0; i < lost.size(); ++i) {
            Font& font = *lost[i];
            const bool matched = match(font, candidates, *model, taken) ||
                                 (!font.twoByte && matchStandard(font, *model));
            if (!matched) {
                if (!solveAny_) {
                    notes_.unreadFonts.push_back(font.label);
                    continue;
                }
                solve(font, *model);
            }
            // The words a font's text gave help read the smaller fonts
            // after it (headings say what the body says).
            if (i + 1 < lost.size() && !font.recovered.empty()) {
                addWords(decodeRecovered(font), words);
                model = std::make_unique<LanguageModel>(words);
            }
        }
    }

private:
    // A surviving map whose codes cover the font's and whose text reads as words.
    bool match(Font& font, const std::vector<Candidate>& candidates, const LanguageModel& model,
               std::set<const CodeMap*>& taken) {
        const Candidate* best = nullptr;
        double bestShare = 0, secondShare = 0;
        for (const Candidate& candidate : candidates) {
            // Two codes in a hundred may be missing from the map, to allow for damage.
            if (taken.count(candidate.map) || coverage(font, *candidate.map) < 0.98)
                continue;
            std::size_t counted = 0;
            const double share = model.knownShare(decodeSample(font, *candidate.map), &counted);
            // Fewer than three counted words are too few to judge a map by.
            if (counted < 3)
                continue;
            if (share > bestShare) {
                secondShare = bestShare;
                bestShare = share;
                best = &candidate;
            } else if (share > secondShare) {
                secondShare = share;
            }
        }
        // The best map must read well and stand out: with 0.6, a second at 0.5 makes the choice
        // too uncertain, while one at 0.4 lets it pass. No map is better here than a wrong one, as
        // the font can still be solved.
        if (!best || bestShare < 0.3 || bestShare < secondShare + 0.15)
            return false;
        taken.insert(best->map);
        font.recovered.fillFrom(*best->map);
        notes_.guessedFonts.push_back(font.label + " (" + best->label + ")");
        return true;
    }

    // Takes the first standard encoding that reads well, in the order WinAnsi, Standard, MacRoman.
    // Coverage may be as low as 0.95, since the maps hold ASCII only and accented letters or
    // ligatures lie outside them.
    bool matchStandard(Font& font, const LanguageModel& model) {
        for (const CodeMap& map : standardMaps_) {
            if (coverage(font, map) < 0.95)
                continue;
            std::size_t counted = 0;
            if (model.knownShare(decodeSample(font, map), &counted) >= 0.5 && counted >= 3) {
                font.recovered.fillFrom(map);
                notes_.guessedFonts.push_back(font.label + " (a standard encoding)");
                return true;
            }
        }
        return false;
    }

    void solve(Font& font, const LanguageModel& model) {
        std::unordered_map<std::uint32_t, char32_t> fixed;
        std::u32string text;
        if (font.trusted) {
            for (const std::uint32_t code : font.sample) {
                text.clear();
                if (code != kCodeBreak && !fixed.count(code) && font.map.lookup(code, text) &&
                    text.size() == 1)
                    fixed[code] = text[0];
            }
        }
        const SolvedCodes solved = solveSubstitution(font.sample, fixed, model);
        if (!solved.solved) {
            notes_.unreadFonts.push_back(font.label);
            return;
        }
        for (const auto& [code, c] : solved.codes) {
            if (!font.map.contains(code))
                font.recovered.set(code, std::u32string(1, c));
        }
        for (const auto& [code, letters] : solved.byWords) {
            if (!font.map.contains(code))
                font.recovered.set(code, letters);
        }
        notes_.solvedFonts.push_back(font.label);
    }

    const ObjectStore& store_;
    const std::vector<Font*>& fonts_;
    TextNotes& notes_;
    bool solveAny_;
    std::vector<CodeMap> standardMaps_;
};

}  // namespace

// The order of the steps matters: the walk meets the fonts and keeps their strings, recover() cuts
// these into codes and completes the maps, and only then can KnownWords and the Emitter read text.
// The Emitter goes through the same log again, so it finds the same fonts.
void writePdfText(const ObjectStore& store, const TextLog& log, LineSink& lines, TextNotes& notes,
                  bool solve) {
    FontDirectory fonts(store);
    // First the codes each font shows, to recover the maps that are lost.
    std::size_t budget = kMaxSamples;
    walk(
        log, fonts,
        [&budget](Font& font, const TextLog::Record& record) {
            // Counted even if the string itself is dropped for lack of room, so the guess of the
            // code length rests on all strings.
            ++font.strings;
            font.oddString = font.oddString || record.text.size() % 2 == 1;
            appendRaw(font, record.text, budget);
        },
        [](Font& font, const TextLog::Record& record) {
            // Any jump counts as a break here, however short: the gap is not measured in this
            // pass. The Emitter compares it with the glyph widths later.
            if (record.op == TextLog::Op::NewLine || record.op == TextLog::Op::Lost ||
                (record.op == TextLog::Op::Adjust && record.value < kWordAdjustment) ||
                record.op == TextLog::Op::Jump)
                appendBreak(font);
        });
    LostMaps(store, fonts.fonts(), notes, solve).recover();
    KnownWords known(fonts.fonts());
    Emitter(lines, fonts, known).run(log);
}

}  // namespace glimwick::recovery::pdf
