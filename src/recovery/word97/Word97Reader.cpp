#include "recovery/word97/Word97Reader.h"

#include <algorithm>

#include "recovery/word97/CompoundFile.h"
#include "recovery/word97/PieceTable.h"
#include "recovery/word97/WordFib.h"

namespace glimwick::recovery {

namespace {

constexpr std::size_t FibSearchStep = 512;
// In a region that may hold more than text, a run shorter than this is not
// taken for text.
constexpr std::size_t GuessedRunMinimum = 8;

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

// Finds the Word streams of a held file, falling back on what their form
// tells where the compound file's structures are damaged, and writes the
// text they hold.
class Word97Reader {
public:
    Word97Reader(std::string_view image, Word97Start start) : image_(image), start_(start) {}

    Word97Reading read(WordTextWriter& writer) {
        const std::int64_t headerAt = start_ == Word97Start::CompoundFile ? 0 : headerFromEntries();
        const CompoundFile file(image_, headerAt);
        if (start_ == Word97Start::WordStream)
            notes_.add("the compound file's start is lost");
        else if (!file.headerValid())
            notes_.add("the compound file's header is damaged");
        else if (!file.directoryWhole())
            notes_.add("the directory is damaged");
        WordStreams streams = findStreams(file);
        if (!streams.word.whole)
            notes_.add("the WordDocument stream is damaged");
        const bool textWhole = writeText(file, streams, writer);
        if (writer.lost() > 0)
            notes_.add(std::to_string(writer.lost()) + " character(s) of the text lost");
        return reading(file, streams, textWhole);
    }

private:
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

    WordStreams findStreams(const CompoundFile& file) {
        WordStreams streams;
        streams.wordEntry = file.find("WordDocument");
        if (streams.wordEntry) {
            streams.word = file.read(*streams.wordEntry);
            streams.wordOffset = file.offsetOf(*streams.wordEntry);
            streams.fib = readWordFib(streams.word.bytes);
        }
        if (!streams.fib) {
            if (const auto at = searchFib()) {
                const auto fib = readWordFib(image_.substr(*at));
                const std::uint64_t size = std::min<std::uint64_t>(
                    fib->cbMac ? fib->cbMac : UINT64_MAX, image_.size() - *at);
                streams.word.bytes.assign(image_.substr(*at, size));
                streams.word.whole = false;
                streams.wordOffset = *at;
                streams.fib = fib;
                if (start_ == Word97Start::CompoundFile)
                    notes_.add("the WordDocument stream found by its header");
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
            if (looksLikeWordStream(image_.substr(at)))
                return at;
        }
        return std::nullopt;
    }

    // Returns whether the text came whole, by an intact piece table.
    bool writeText(const CompoundFile& file, WordStreams& streams, WordTextWriter& writer) {
        const std::string_view word = streams.word.bytes;
        if (!streams.fib) {
            if (word.empty())
                return writeOtherText(file, streams, writer);
            notes_.add("the Word stream's header is lost: text guessed from its look");
            writeGuessedText(word, GuessedRunMinimum, writer);
            return false;
        }
        const WordFib& fib = *streams.fib;
        if (fib.encrypted) {
            notes_.inform("encrypted: no text");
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
                notes_.add("the piece table found by its form");
        }
        if (pieces && !piecesReadAsText(word, *pieces)) {
            notes_.add("the piece table points at what is not text");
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
                notes_.inform("a Word 6 or 95 document: its text run read");
            else
                notes_.add("the piece table is lost: text taken from the text region");
            if (bytes == 2 * characters || bytes == 2 * (characters + 1))
                single(false);
            else if (bytes == characters || bytes == characters + 1)
                single(true);
            else
                writeGuessedText(word.substr(fib.fcMin, std::size_t(bytes)), 0, writer);
            return fib.older;
        }
        notes_.add("the piece table and text region are lost: text guessed from its look");
        writeGuessedText(word, GuessedRunMinimum, writer);
        return false;
    }

    // A compound file that is not a Word document (a spreadsheet, a
    // presentation, a mail message) keeps its text in its streams among
    // binary records: their text-looking runs.
    bool writeOtherText(const CompoundFile& file, WordStreams& streams, WordTextWriter& writer) {
        for (const CompoundEntry& entry : file.entries()) {
            if (holdsNoText(entry))
                continue;
            const CompoundStream stream = file.read(entry);
            writeGuessedText(stream.bytes, GuessedRunMinimum, writer);
            streams.others.emplace_back(entry, stream.whole);
        }
        if (!streams.others.empty()) {
            notes_.inform("not a Word document: text-looking runs of its streams");
            return std::all_of(streams.others.begin(), streams.others.end(),
                               [](const auto& other) { return other.second; });
        }
        if (file.entries().empty()) {
            notes_.add("no directory and no Word stream: text-looking runs of the whole file");
            writeGuessedText(image_, GuessedRunMinimum, writer);
        } else {
            notes_.add("no Word text found");
        }
        return false;
    }

    Word97Reading reading(const CompoundFile& file, const WordStreams& streams,
                          bool textWhole) const {
        Word97Reading result;
        result.note = notes_.text();
        result.damaged =
            notes_.damaged() || !textWhole || !streams.word.whole || !streams.table.whole;
        if (!streams.word.bytes.empty()) {
            result.streams.push_back({streams.wordEntry ? streams.wordEntry->name : "WordDocument",
                                      streams.wordOffset, streams.word.bytes.size(),
                                      streams.word.whole});
        }
        for (const auto& [entry, whole] : streams.others) {
            result.streams.push_back({entry.name, file.offsetOf(entry),
                                      std::min<std::uint64_t>(entry.size, image_.size()), whole});
        }
        if (streams.tableEntry) {
            result.streams.push_back({streams.tableEntry->name, file.offsetOf(*streams.tableEntry),
                                      streams.table.bytes.size(), streams.table.whole});
        }
        return result;
    }

    std::string_view image_;
    Word97Start start_;
    Notes notes_;
};

}  // namespace

Word97Reading readWord97(std::string_view image, Word97Start start, WordTextWriter& writer) {
    return Word97Reader(image, start).read(writer);
}

}  // namespace glimwick::recovery
