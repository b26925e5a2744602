/*
 * Chooses what happens to a part's decoded bytes: text is drawn from markup, a possible container
 * is scanned again, and the rest is dropped. contentFor() goes by the name first; where that tells
 * nothing, a sink gathers the first bytes, judges them with kindOfContent() and passes everything
 * on to the sink then chosen. CountedContent stands in front of another sink and cuts its input
 * off at two limits, the part's own and the one kept in Recovery.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "recovery/Recovery.h"
#include "recovery/Scanner.h"
#include "recovery/XmlText.h"

namespace glimwick::recovery {
namespace {

enum class Kind { Xml, Scan, Discard, Sniff };

std::string lowerCase(std::string_view s) {
    std::string out(s);
    // tolower() is undefined for negative values other than EOF, so each character goes through
    // unsigned char first.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Parts of office documents and e-books that hold no text of the document.
constexpr std::string_view kNotTextFolders[] = {
    "_rels/",           "meta-inf/",
    "docprops/",        "theme/",
    "slidelayouts/",    "slidemasters/",
    "customxml/",       "thumbnails/",
    "pictures/",        "media/",
    "fonts/",           "configurations2/",
    "printersettings/", "embeddings/thumbnail",
};
constexpr std::string_view kNotTextFiles[] = {
    "mimetype",      "[content_types].xml",
    "styles.xml",    "settings.xml",
    "meta.xml",      "manifest.rdf",
    "fonttable.xml", "websettings.xml",
    "numbering.xml", "styleswitheffects.xml",
    "container.xml", "manifest.xml",
    "theme1.xml",    "app.xml",
    "core.xml",
};
constexpr std::string_view kNotTextExtensions[] = {
    "png",  "jpg", "jpeg", "gif",   "bmp",  "tif",   "tiff", "wmf", "emf", "svm", "svg",
    "ico",  "ttf", "otf",  "odttf", "woff", "woff2", "eot",  "opf", "ncx", "css", "js",
    "rels", "rdf", "bin",  "webp",  "mp3",  "mp4",   "wav",  "ogg", "avi", "mov",
};
constexpr std::string_view kXmlExtensions[] = {"xml", "xhtml", "html", "htm", "xht"};

template <std::size_t N>
bool contains(const std::string_view (&table)[N], std::string_view s) {
    return std::find(std::begin(table), std::end(table), s) != std::end(table);
}

// Tests the folder, then the file name, then the extension: word/theme/theme1.xml is discarded for
// its folder, word/document.xml is markup, notes.txt is scanned, and a name without an extension
// is left to its content.
Kind kindOfName(std::string_view name) {
    if (name.empty())
        return Kind::Sniff;
    const std::string lower = lowerCase(name);
    const std::size_t slash = lower.rfind('/');
    const std::string_view base =
        std::string_view(lower).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = base.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : base.substr(dot + 1);
    for (const auto folder : kNotTextFolders) {
        const std::size_t found = lower.find(folder);
        // The folder must begin the path or follow a slash: theme/ counts in word/theme/a.xml but
        // not in mytheme/a.xml.
        if (found != std::string::npos && (found == 0 || lower[found - 1] == '/'))
            return Kind::Discard;
    }
    // Has to come before the markup test, since styles.xml and its like carry an extension from
    // kXmlExtensions.
    if (contains(kNotTextFiles, base) || contains(kNotTextExtensions, extension))
        return Kind::Discard;
    if (contains(kXmlExtensions, extension))
        return Kind::Xml;
    return extension.empty() ? Kind::Sniff : Kind::Scan;
}

bool startsWith(std::string_view data, std::string_view prefix) {
    return data.substr(0, prefix.size()) == prefix;
}

// Decides by the first bytes: markup, a picture or font, text or a
// container to scan again, or binary that holds no text.
Kind kindOfContent(std::string_view head) {
    std::string_view d = head;
    if (startsWith(d, "\xEF\xBB\xBF"))
        d.remove_prefix(3);
    const std::size_t first = d.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && d[first] == '<')
        return Kind::Xml;
    // Signatures with zero bytes need their length spelled out: a view built from a plain literal
    // stops at the first zero, and an empty prefix would match everything.
    static constexpr std::string_view kPictures[] = {"\x89PNG",
                                                     "\xFF\xD8\xFF",
                                                     "GIF8",
                                                     "OTTO",
                                                     "wOFF",
                                                     "wOF2",
                                                     std::string_view("\0\1\0\0", 4),
                                                     std::string_view("II*\0", 4),
                                                     std::string_view("MM\0*", 4),
                                                     "\xD7\xCD\xC6\x9A",
                                                     "RIFF"};
    for (const auto sig : kPictures) {
        if (startsWith(head, sig))
            return Kind::Discard;
    }
    static constexpr std::string_view kDocuments[] = {
        "PK\3\4", "%PDF", "{\\rtf", "\xD0\xCF\x11\xE0", "\x1F\x8B\x08", "\xFF\xFE", "\xFE\xFF"};
    for (const auto sig : kDocuments) {
        // Searched for anywhere in head, so a document behind some leading bytes is still scanned.
        if (head.find(sig) != std::string_view::npos)
            return Kind::Scan;
    }
    // Zeros are counted by odd and even position because UTF-16 text in a Latin script has them in
    // every other byte.
    std::size_t controls = 0, oddZeros = 0, evenZeros = 0;
    for (std::size_t i = 0; i < head.size(); ++i) {
        const auto b = static_cast<unsigned char>(head[i]);
        if (b == 0)
            ++(i % 2 ? oddZeros : evenZeros);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F)
            ++controls;
    }
    const std::size_t half = head.size() / 2 + 1;
    // Up to a tenth of control bytes passes, as do zeros in about two fifths of the odd or of the
    // even positions. For 1024 bytes that is 102 controls, or at least 206 such zeros. An empty
    // head passes too.
    if (controls * 10 <= head.size() || oddZeros * 5 >= half * 2 || evenZeros * 5 >= half * 2)
        return Kind::Scan;
    return Kind::Discard;
}

std::unique_ptr<ContentSink> makeContent(Recovery& recovery, Kind kind, int depth) {
    switch (kind) {
        case Kind::Xml:
            return std::make_unique<XmlText>(recovery.lines);
        case Kind::Scan:
            // Past maxDepth a part is dropped, which bounds how deep containers within containers
            // are followed.
            if (depth <= recovery.limits.maxDepth)
                return std::make_unique<Scanner>(recovery, depth);
            return std::make_unique<DiscardContent>();
        default:
            return std::make_unique<DiscardContent>();
    }
}

// Holds the first bytes of a part without a telling name until they show
// what the part is.
class SniffedContent : public ContentSink {
public:
    static constexpr std::size_t Enough = 1024;

    SniffedContent(Recovery& recovery, int depth) : recovery_(recovery), depth_(depth) {}

    // head_ never grows past Enough. With 1000 bytes held and 100 arriving, 24 complete the head,
    // the choice is made, and the other 76 go straight to the chosen sink.
    void bytes(std::string_view data) override {
        if (!next_) {
            const std::size_t n = std::min(Enough - head_.size(), data.size());
            head_.append(data.substr(0, n));
            data.remove_prefix(n);
            if (head_.size() < Enough)
                return;
            decide();
        }
        if (!data.empty())
            next_->bytes(data);
    }
    // A lost stretch forces the choice on what is held so far, since bytes after the gap do not
    // join on to the head.
    void unknown(std::size_t count) override {
        if (!next_)
            decide();
        next_->unknown(count);
    }
    void end(bool cutShort) override {
        if (!next_)
            decide();
        next_->end(cutShort);
    }

private:
    // Sets next_, so it runs once; the held bytes go first to keep the stream in order.
    void decide() {
        next_ = makeContent(recovery_, kindOfContent(head_), depth_);
        next_->bytes(head_);
        head_.clear();
    }

    Recovery& recovery_;
    int depth_;
    std::string head_;
    std::unique_ptr<ContentSink> next_;
};

}  // namespace

std::unique_ptr<ContentSink> contentFor(Recovery& recovery, std::string_view name, int depth) {
    const Kind kind = kindOfName(name);
    if (kind == Kind::Sniff)
        return std::make_unique<SniffedContent>(recovery, depth);
    return makeContent(recovery, kind, depth);
}

// Grants what both limits leave and charges it to both. With 100 asked for, 60 left to the part
// and 40 in decodedLeft, 40 are granted and both flags are set; with 500 in decodedLeft, 60 are
// granted and only capped_ is set. The min() keeps the subtraction from wrapping.
std::size_t CountedContent::allow(std::size_t count) {
    const std::uint64_t partRoom =
        recovery_.limits.maxPartOutput - std::min(produced_, recovery_.limits.maxPartOutput);
    const std::uint64_t room = std::min(partRoom, recovery_.decodedLeft);
    const std::size_t n = std::size_t(std::min<std::uint64_t>(count, room));
    if (n < count) {
        capped_ = true;
        if (room == recovery_.decodedLeft)
            recovery_.decodedCapped = true;
    }
    produced_ += n;
    recovery_.decodedLeft -= n;
    return n;
}

void CountedContent::bytes(std::string_view data) {
    const std::size_t n = allow(data.size());
    if (n > 0)
        next_->bytes(data.substr(0, n));
}

void CountedContent::unknown(std::size_t count) {
    const std::size_t n = allow(count);
    if (n > 0)
        next_->unknown(n);
}

void CountedContent::end(bool cutShort) {
    // A part stopped at a limit is reported as cut short, since its sink did not see the rest.
    next_->end(cutShort || capped_);
}

}  // namespace glimwick::recovery
