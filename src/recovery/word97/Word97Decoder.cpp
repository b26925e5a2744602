#include "recovery/word97/Word97Decoder.h"

#include <algorithm>
#include <string>

#include "recovery/word97/CompoundFile.h"
#include "recovery/word97/PieceTable.h"
#include "recovery/word97/WordFib.h"
#include "recovery/word97/WordText.h"

namespace glimwick::recovery {

namespace {

constexpr std::uint64_t TablesBeyondWordStream = std::uint64_t(4) << 20;
constexpr std::size_t FibSearchStep = 512;
// In a region that may hold more than text, a run shorter than this is not
// taken for text.
constexpr std::size_t GuessedRunMinimum = 8;

class CountingSink final : public LineSink {
public:
    explicit CountingSink(LineSink& sink) : sink_(sink) {}
    void line(std::string_view utf8) override {
        bytes_ += utf8.size() + 1;
        sink_.line(utf8);
    }
    std::uint64_t bytes() const { return bytes_; }

private:
    LineSink& sink_;
    std::uint64_t bytes_ = 0;
};

// Notes on what went wrong, for the report.
class Notes {
public:
    // Damage, or a fallback taken because of damage.
    void add(std::string_view text) {
        inform(text);
        damaged_ = true;
    }
    // Worth telling, not damage.
    void inform(std::string_view text) {
        if (!text_.empty())
            text_ += "; ";
        text_ += text;
    }
    const std::string& text() const { return text_; }
    bool damaged() const { return damaged_; }

private:
    std::string text_;
    bool damaged_ = false;
};

// The Word streams of a held file and how they were found.
struct WordStreams {
    std::optional<CompoundEntry> wordEntry;
    std::optional<std::uint64_t> wordOffset;  // in the image
    CompoundStream word;
    std::optional<WordFib> fib;
    std::optional<CompoundEntry> tableEntry;
    CompoundStream table;
    // Of a compound file that is not a Word document: the streams read.
    std::vector<std::pair<CompoundEntry, bool>> others;
};

// Streams of a compound file that hold no text of their own: property
// sets (summary information), object and class data, Word's tables.
bool holdsNoText(const CompoundEntry& entry) {
    return entry.type != 2 || entry.size == 0 || entry.name.empty() || entry.name[0] == '\x01' ||
           entry.name[0] == '\x03' || entry.name[0] == '\x05' || entry.name == "1Table" ||
           entry.name == "0Table" || entry.name == "Data";
}

class Word97Decoder final : public RawPartDecoder {
public:
    Word97Decoder(LineSink& sink, PartReporter* reporter, std::uint64_t offset, int depth,
                  Word97Start start)
        : counter_(sink), reporter_(reporter), offset_(offset), depth_(depth), start_(start) {}

    std::size_t feed(std::string_view data) override {
        std::size_t taken = 0;
        while (!ended_ && taken < data.size()) {
            // Up to the bytes that tell the file's extent, then up to the
            // extent: never a byte beyond it, however the input is cut.
            std::uint64_t limit = MaxWord97Bytes;
            if (extent_)
                limit = std::min(limit, *extent_);
            else if (needed_ != UINT64_MAX)
                limit = std::min(limit, needed_);
            const std::size_t take =
                std::size_t(std::min<std::uint64_t>(limit - image_.size(), data.size() - taken));
            image_.append(data.substr(taken, take));
            taken += take;
            learnExtent();
            if (take == 0 || image_.size() >= MaxWord97Bytes ||
                (extent_ && image_.size() >= *extent_)) {
                capped_ = !extent_ || image_.size() < *extent_;
                decode();
            }
        }
        return taken;
    }

    void finish() override {
        if (!ended_)
            decode();
    }

private:
    // How far the file reaches, once its header and FAT are held.
    void learnExtent() {
        if (extent_ || image_.size() < needed_)
            return;
        if (start_ == Word97Start::WordStream) {
            if (const auto fib = readWordFib(image_))
                extent_ = std::uint64_t(fib->cbMac) + TablesBeyondWordStream;
            needed_ = UINT64_MAX;
            return;
        }
        std::uint64_t needed = 0;
        extent_ = CompoundFile::extent(image_, &needed);
        needed_ = needed == 0 ? UINT64_MAX : needed;
        if (extent_)
            image_.reserve(std::size_t(std::min(*extent_, MaxWord97Bytes)));
    }

    void decode() {
        ended_ = true;
        Notes notes;
        WordTextWriter writer(counter_);
        const std::int64_t headerAt = start_ == Word97Start::CompoundFile ? 0 : headerFromEntries();
        const CompoundFile file(image_, headerAt);
        if (start_ == Word97Start::WordStream)
            notes.add("the compound file's start is lost");
        else if (!file.headerValid())
            notes.add("the compound file's header is damaged");
        else if (!file.directoryWhole())
            notes.add("the directory is damaged");
        if (capped_)
            notes.add("held only the first " + std::to_string(MaxWord97Bytes >> 20) + " MiB");

        WordStreams streams = findStreams(file, notes);
        if (!streams.word.whole)
            notes.add("the WordDocument stream is damaged");
        const bool textWhole = writeText(file, streams, notes, writer);
        if (writer.lost() > 0)
            notes.add(std::to_string(writer.lost()) + " character(s) of the text lost");
        report(file, streams, notes, textWhole);
    }

    // With the header lost, the WordDocument stream's directory entry tells
    // which sector the stream's header (at the image's start) is: the rest
    // of the file lies around it.
    std::int64_t headerFromEntries() const {
        for (const auto& [at, entry] : searchDirectoryEntries(image_)) {
            if (entry.name == "WordDocument" && entry.start <= CompoundFile::MaxRegularSector)
                return -(std::int64_t(entry.start) + 1) * 512;
        }
        return INT32_MIN;  // nothing else can be found
    }

    WordStreams findStreams(const CompoundFile& file, Notes& notes) const {
        WordStreams streams;
        streams.wordEntry = file.find("WordDocument");
        if (streams.wordEntry) {
            streams.word = file.read(*streams.wordEntry);
            streams.wordOffset = file.offsetOf(*streams.wordEntry);
            streams.fib = readWordFib(streams.word.bytes);
        }
        if (!streams.fib) {
            if (const auto at = searchFib()) {
                const auto fib = readWordFib(std::string_view(image_).substr(*at));
                const std::uint64_t size = std::min<std::uint64_t>(
                    fib->cbMac ? fib->cbMac : UINT64_MAX, image_.size() - *at);
                streams.word.bytes.assign(image_, *at, size);
                streams.word.whole = false;
                streams.wordOffset = *at;
                streams.fib = fib;
                if (start_ == Word97Start::CompoundFile)
                    notes.add("the WordDocument stream found by its header");
            }
        }
        if (!streams.fib)
            return streams;
        streams.tableEntry = file.find(streams.fib->tableOne ? "1Table" : "0Table");
        if (streams.tableEntry)
            streams.table = file.read(*streams.tableEntry);
        return streams;
    }

    std::optional<std::uint64_t> searchFib() const {
        for (std::uint64_t at = 0; at + 512 <= image_.size(); at += FibSearchStep) {
            if (looksLikeWordStream(std::string_view(image_).substr(at)))
                return at;
        }
        return std::nullopt;
    }

    // Returns whether the text came whole, by an intact piece table.
    bool writeText(const CompoundFile& file, WordStreams& streams, Notes& notes,
                   WordTextWriter& writer) const {
        const std::string_view word = streams.word.bytes;
        if (!streams.fib) {
            if (word.empty())
                return writeOtherText(file, streams, notes, writer);
            notes.add("the Word stream's header is lost: text guessed from its look");
            writeGuessedText(word, GuessedRunMinimum, writer);
            return false;
        }
        const WordFib& fib = *streams.fib;
        if (fib.encrypted) {
            notes.inform("encrypted: no text");
            return true;
        }
        const std::uint64_t characters = fib.characters();
        const std::string_view table = streams.table.bytes;
        // A cut stream keeps the pieces it held: they are checked against
        // the size the header gives it.
        const std::uint64_t wordSize = std::max<std::uint64_t>(word.size(), fib.cbMac);
        std::optional<std::vector<WordPiece>> pieces;
        if (std::uint64_t(fib.fcClx) + fib.lcbClx <= table.size()) {
            const std::string_view clx = table.substr(fib.fcClx, fib.lcbClx);
            pieces = readPieceTable(clx, characters, wordSize);
            if (!pieces)
                pieces = readPieceTable(clx, 0, wordSize);
        }
        bool whole = pieces.has_value();
        if (!pieces && !fib.older) {
            pieces = searchPieceTable(table, characters, wordSize);
            if (!pieces)
                pieces = searchPieceTable(image_, characters, wordSize);
            if (pieces)
                notes.add("the piece table found by its form");
        }
        if (pieces && !piecesReadAsText(word, *pieces)) {
            notes.add("the piece table points at what is not text");
            pieces.reset();
        }
        if (pieces) {
            writePieces(word, *pieces, fib, writer);
            return whole;
        }
        if (fib.fcMin >= 0x100 && fib.fcMin < fib.fcMac && fib.fcMac <= wordSize &&
            fib.fcMin < word.size()) {
            // The text as older writers laid it out: one run from fcMin.
            const std::uint64_t bytes = fib.fcMac - fib.fcMin;
            const auto single = [&](bool compressed) {
                const std::uint64_t count = compressed ? bytes : bytes / 2;
                writePieces(word, {WordPiece{0, std::uint32_t(count), fib.fcMin, compressed}}, fib,
                            writer);
            };
            if (fib.older)
                notes.inform("a Word 6 or 95 document: its text run read");
            else
                notes.add("the piece table is lost: text taken from the text region");
            if (bytes == 2 * characters || bytes == 2 * (characters + 1))
                single(false);
            else if (bytes == characters || bytes == characters + 1)
                single(true);
            else
                writeGuessedText(word.substr(fib.fcMin, std::size_t(bytes)), 0, writer);
            return fib.older;
        }
        notes.add("the piece table and text region are lost: text guessed from its look");
        writeGuessedText(word, GuessedRunMinimum, writer);
        return false;
    }

    // A compound file that is not a Word document (a spreadsheet, a
    // presentation, a mail message) keeps its text in its streams among
    // binary records: their text-looking runs.
    bool writeOtherText(const CompoundFile& file, WordStreams& streams, Notes& notes,
                        WordTextWriter& writer) const {
        for (const CompoundEntry& entry : file.entries()) {
            if (holdsNoText(entry))
                continue;
            const CompoundStream stream = file.read(entry);
            writeGuessedText(stream.bytes, GuessedRunMinimum, writer);
            streams.others.emplace_back(entry, stream.whole);
        }
        if (!streams.others.empty()) {
            notes.inform("not a Word document: text-looking runs of its streams");
            return std::all_of(streams.others.begin(), streams.others.end(),
                               [](const auto& other) { return other.second; });
        }
        if (file.entries().empty()) {
            notes.add("no directory and no Word stream: text-looking runs of the whole file");
            writeGuessedText(image_, GuessedRunMinimum, writer);
        } else {
            notes.add("no Word text found");
        }
        return false;
    }

    void report(const CompoundFile& file, const WordStreams& streams, const Notes& notes,
                bool textWhole) {
        if (!reporter_)
            return;
        PartReport whole;
        whole.offset = offset_;
        whole.depth = depth_;
        whole.kind = start_ == Word97Start::CompoundFile ? "compound file" : "word document";
        whole.bytesRead = image_.size();
        whole.bytesProduced = counter_.bytes();
        whole.whole = !notes.damaged() && textWhole && streams.word.whole && streams.table.whole;
        whole.note = notes.text();
        reporter_->part(whole);
        const auto stream = [&](const std::optional<CompoundEntry>& entry,
                                std::string_view fallbackName, const CompoundStream& data,
                                std::optional<std::uint64_t> at) {
            PartReport part;
            part.offset = offset_ + at.value_or(0);
            part.depth = depth_ + 1;
            part.kind = "stream";
            part.name = entry ? entry->name : std::string(fallbackName);
            part.bytesRead = data.bytes.size();
            part.whole = data.whole;
            if (!at)
                part.note = "its place in the file is not known";
            reporter_->part(part);
        };
        if (!streams.word.bytes.empty()) {
            stream(streams.wordEntry, "WordDocument", streams.word, streams.wordOffset);
        }
        for (const auto& [entry, whole] : streams.others) {
            CompoundStream read;
            read.whole = whole;
            read.bytes.resize(std::size_t(std::min<std::uint64_t>(entry.size, image_.size())));
            stream(entry, "", read, file.offsetOf(entry));
        }
        for (const auto& [entry, whole] : streams.others) {
            CompoundStream read;
            read.whole = whole;
            read.bytes.resize(std::size_t(std::min<std::uint64_t>(entry.size, image_.size())));
            stream(entry, "", read, file.offsetOf(entry));
        }
        if (streams.tableEntry)
            stream(streams.tableEntry, "", streams.table, file.offsetOf(*streams.tableEntry));
    }

    CountingSink counter_;
    PartReporter* reporter_;
    std::uint64_t offset_;
    int depth_;
    Word97Start start_;
    std::string image_;
    std::uint64_t needed_ = 512;
    std::optional<std::uint64_t> extent_;
    bool capped_ = false;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<RawPartDecoder> makeWord97Decoder(LineSink& sink, PartReporter* reporter,
                                                  std::uint64_t offset, int depth,
                                                  Word97Start start) {
    return std::make_unique<Word97Decoder>(sink, reporter, offset, depth, start);
}

}  // namespace glimwick::recovery
