#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "recovery/pdf/CodeMap.h"
#include "recovery/pdf/FontProgram.h"
#include "recovery/pdf/PdfObject.h"

namespace glimwick::recovery::pdf {

// What a decoded stream turned out to be, as far as resolving fonts needs it.
enum class StreamKind {
    Unknown,
    Content,
    Form,
    CMap,
    FontProgram,
    ObjectStream,
    Image,
    CrossReference,
    Other,
};

const char* streamKindName(StreamKind kind);

// A decoded CMap stream: its text mappings (ToUnicode) and its code to CID
// mappings (an encoding CMap).
struct CMapProduct {
    CodeMap toUnicode;
    CodeMap cids;
};

// The objects of the PDF as far as they survive, by number (generations
// are not told apart: damaged files rarely keep them right); a later
// definition replaces an earlier one, as incremental updates do. Bounded in
// count and memory: past the budget, new objects are not remembered.
class ObjectStore {
public:
    ObjectStore(std::size_t maxObjects, std::size_t maxBytes)
        : maxObjects_(maxObjects), maxBytes_(maxBytes) {}

    void put(ObjectId id, PdfValue value);
    void putCMap(std::uint32_t number, std::unique_ptr<CMapProduct> cmap);
    void putFontProgram(std::uint32_t number, std::unique_ptr<FontProgramInfo> program);

    // The object numbered so, or nullptr.
    const PdfValue* object(std::uint32_t number) const;
    // value itself, or the object it refers to (followed a few times).
    const PdfValue* resolve(const PdfValue* value) const;
    // The value of key in dict, references followed.
    const PdfValue* lookup(const PdfValue* dict, std::string_view key) const;

    const CMapProduct* cmap(std::uint32_t number) const;
    const FontProgramInfo* fontProgram(std::uint32_t number) const;

    template <typename F>
    void forEach(F f) const {
        for (const auto& [number, entry] : objects_)
            f(number, entry.value);
    }
    const std::unordered_map<std::uint32_t, std::unique_ptr<CMapProduct>>& cmaps() const {
        return cmaps_;
    }
    const std::unordered_map<std::uint32_t, std::unique_ptr<FontProgramInfo>>& fontPrograms()
        const {
        return fontPrograms_;
    }

private:
    struct Entry {
        PdfValue value;
        std::size_t bytes = 0;
    };

    std::size_t maxObjects_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::uint32_t, Entry> objects_;
    std::unordered_map<std::uint32_t, std::unique_ptr<CMapProduct>> cmaps_;
    std::unordered_map<std::uint32_t, std::unique_ptr<FontProgramInfo>> fontPrograms_;
};

}  // namespace glimwick::recovery::pdf
