/*
 * Keeps what was parsed from a PDF in three maps keyed by object number: values, CMaps and font
 * programs. The put methods fill them within the limits, and resolve() and lookup() walk from a
 * value through its references to what they point to. Reads hand out pointers into the maps, or
 * nullptr where nothing is held. Do not keep such a pointer across a put of the same number, which
 * replaces what it points to.
 */
#include "recovery/pdf/ObjectStore.h"

namespace glimwick::recovery::pdf {
namespace {

// One object larger than this is no dictionary a font needs.
constexpr std::size_t kMaxObjectBytes = 4u << 20;
constexpr int kMaxReferenceHops = 8;

}  // namespace

const char* streamKindName(StreamKind kind) {
    switch (kind) {
        case StreamKind::Unknown:
            return "unknown";
        case StreamKind::Content:
            return "content";
        case StreamKind::Form:
            return "form";
        case StreamKind::CMap:
            return "cmap";
        case StreamKind::FontProgram:
            return "font program";
        case StreamKind::ObjectStream:
            return "object stream";
        case StreamKind::Image:
            return "image";
        case StreamKind::CrossReference:
            return "cross-reference";
        case StreamKind::Other:
            return "other";
    }
    return "unknown";
}

void ObjectStore::put(ObjectId id, PdfValue value) {
    const std::size_t size = value.footprint();
    // Turned down before anything is touched, so an earlier definition of the same number stays.
    if (size > kMaxObjectBytes)
        return;
    auto it = objects_.find(id.number);
    if (it == objects_.end()) {
        if (objects_.size() >= maxObjects_ || bytes_ + size > maxBytes_)
            return;
        it = objects_.emplace(id.number, Entry{}).first;
    } else {
        // The old size comes off before the new one is added, so bytes_ stays the sum over
        // objects_: 300 bytes replaced by 500 move it by 200.
        bytes_ -= it->second.bytes;
        it->second = Entry{};
    }
    bytes_ += size;
    it->second.value = std::move(value);
    it->second.bytes = size;
}

void ObjectStore::putCMap(std::uint32_t number, std::unique_ptr<CMapProduct> cmap) {
    if (cmaps_.size() < maxObjects_)
        cmaps_[number] = std::move(cmap);
}

void ObjectStore::putFontProgram(std::uint32_t number, std::unique_ptr<FontProgramInfo> program) {
    if (fontPrograms_.size() < maxObjects_)
        fontPrograms_[number] = std::move(program);
}

const PdfValue* ObjectStore::object(std::uint32_t number) const {
    const auto it = objects_.find(number);
    return it == objects_.end() ? nullptr : &it->second.value;
}

// A null value, a missing object and a chain still at a reference after 8 hops all give nullptr.
// So the result is never itself a reference, and a loop such as 5 to 6 to 5 ends.
const PdfValue* ObjectStore::resolve(const PdfValue* value) const {
    for (int hop = 0; value && value->isRef() && hop < kMaxReferenceHops; ++hop)
        value = object(value->ref.number);
    return value && value->isRef() ? nullptr : value;
}

const PdfValue* ObjectStore::lookup(const PdfValue* dict, std::string_view key) const {
    dict = resolve(dict);
    return dict ? resolve(dict->get(key)) : nullptr;
}

const CMapProduct* ObjectStore::cmap(std::uint32_t number) const {
    const auto it = cmaps_.find(number);
    return it == cmaps_.end() ? nullptr : it->second.get();
}

const FontProgramInfo* ObjectStore::fontProgram(std::uint32_t number) const {
    const auto it = fontPrograms_.find(number);
    return it == fontPrograms_.end() ? nullptr : it->second.get();
}

}  // namespace glimwick::recovery::pdf
