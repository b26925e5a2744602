#include "recovery/pdf/StreamRouting.h"

#include "recovery/pdf/FontProgram.h"

namespace glimwick::recovery::pdf {
namespace {

// Enough of a stream's start to tell a CMap or a font program from content.
constexpr std::size_t kSniffBytes = 1024;

bool holds(StreamKind kind) {
    return kind == StreamKind::CMap || kind == StreamKind::FontProgram ||
           kind == StreamKind::ObjectStream;
}

bool isContent(StreamKind kind) {
    return kind == StreamKind::Content || kind == StreamKind::Form;
}

StreamKind kindFromDictionary(const PdfValue& dict, const ObjectStore& store) {
    const PdfValue* type = store.lookup(&dict, "Type");
    const PdfValue* subtype = store.lookup(&dict, "Subtype");
    auto typeIs = [&](std::string_view name) { return type && type->isName(name); };
    auto subtypeIs = [&](std::string_view name) { return subtype && subtype->isName(name); };
    if (typeIs("ObjStm"))
        return StreamKind::ObjectStream;
    if (typeIs("XRef"))
        return StreamKind::CrossReference;
    if (subtypeIs("Image") || dict.get("BitsPerComponent") || dict.get("ImageMask"))
        return StreamKind::Image;
    if (subtypeIs("Form"))
        return StreamKind::Form;
    if (dict.get("Length1") || dict.get("Length2") || dict.get("Length3") || subtypeIs("Type1C") ||
        subtypeIs("CIDFontType0C") || subtypeIs("OpenType"))
        return StreamKind::FontProgram;
    if (typeIs("CMap") || dict.get("CMapName"))
        return StreamKind::CMap;
    if (typeIs("Metadata") || typeIs("EmbeddedFile") || typeIs("XObject") || typeIs("Pattern") ||
        dict.get("PatternType") || dict.get("ShadingType") || dict.get("FunctionType") ||
        (dict.get("N") && (dict.get("Alternate") || dict.get("Range"))))
        return StreamKind::Other;
    return StreamKind::Unknown;
}

}  // namespace

StreamPlan planStream(const PdfValue& dict, const ObjectStore& store) {
    StreamPlan plan;
    plan.kind = kindFromDictionary(dict, store);
    const PdfValue* filter = store.lookup(&dict, "Filter");
    if (filter && filter->isName()) {
        plan.filters.push_back(filterNamed(filter->text));
    } else if (filter && filter->isArray()) {
        for (const PdfValue& f : filter->items) {
            const PdfValue* name = store.resolve(&f);
            if (name && name->isName())
                plan.filters.push_back(filterNamed(name->text));
        }
    }
    for (const Filter f : plan.filters) {
        // An image format or encryption: no text to be had.
        if (f == Filter::Unsupported && plan.kind == StreamKind::Unknown)
            plan.kind = StreamKind::Image;
    }
    plan.decode = plan.kind != StreamKind::Image && plan.kind != StreamKind::CrossReference &&
                  plan.kind != StreamKind::Other;
    return plan;
}

StreamConsumer::StreamConsumer(StreamKind kind, ObjectId id, TextLog& log, std::size_t maxHeld)
    : kind_(kind), id_(id), log_(log), maxHeld_(maxHeld), decided_(kind != StreamKind::Unknown) {
    if (isContent(kind_)) {
        log_.beginStream(id_);
        reader_.emplace(log_);
    }
}

void StreamConsumer::decide() {
    decided_ = true;
    const std::string_view start = std::string_view(held_).substr(0, kSniffBytes);
    if (start.find("begincmap") != std::string_view::npos ||
        start.find("/CIDInit") != std::string_view::npos ||
        start.find("begincodespacerange") != std::string_view::npos) {
        kind_ = StreamKind::CMap;
        return;
    }
    if (looksLikeFontProgram(start)) {
        kind_ = StreamKind::FontProgram;
        return;
    }
    kind_ = StreamKind::Content;
    log_.beginStream(id_);
    reader_.emplace(log_);
    const std::string prefix = std::move(held_);
    held_.clear();
    reader_->bytes(prefix);
}

void StreamConsumer::route(std::string_view data) {
    if (reader_) {
        reader_->bytes(data);
    } else if (holds(kind_)) {
        const std::size_t room = maxHeld_ - std::min(maxHeld_, held_.size());
        held_.append(data.substr(0, room));
    }
}

void StreamConsumer::bytes(std::string_view data) {
    produced_ += data.size();
    if (!decided_) {
        const std::size_t want = kSniffBytes - std::min(kSniffBytes, held_.size());
        held_.append(data.substr(0, want));
        data.remove_prefix(std::min(want, data.size()));
        if (held_.size() < kSniffBytes)
            return;
        decide();
    }
    route(data);
}

void StreamConsumer::unknown(std::size_t count) {
    produced_ += count;
    lost_ = true;
    if (!decided_)
        decide();
    if (reader_) {
        reader_->unknown(count);
    } else if (holds(kind_)) {
        // Held text formats read a lost stretch as a break between tokens.
        const std::size_t room = maxHeld_ - std::min(maxHeld_, held_.size());
        held_.append(std::min(count, room), ' ');
    }
}

void StreamConsumer::damaged() {
    lost_ = true;
    if (!decided_)
        decide();
    if (reader_)
        reader_->damaged();
}

void StreamConsumer::finish() {
    if (!decided_)
        decide();
    if (reader_)
        reader_->finish();
}

}  // namespace glimwick::recovery::pdf
