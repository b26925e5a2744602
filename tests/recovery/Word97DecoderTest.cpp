#include "recovery/word97/Word97Decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using glimwick::recovery::LineSink;
using glimwick::recovery::looksLikeWordStream;
using glimwick::recovery::makeWord97Decoder;
using glimwick::recovery::PartReport;
using glimwick::recovery::PartReporter;
using glimwick::recovery::Word97Start;

using Lines = std::vector<std::string>;

void put16(std::string& out, std::size_t at, std::uint16_t value) {
    out[at] = char(value & 0xFF);
    out[at + 1] = char(value >> 8);
}

void put32(std::string& out, std::size_t at, std::uint32_t value) {
    put16(out, at, std::uint16_t(value & 0xFFFF));
    put16(out, at + 2, std::uint16_t(value >> 16));
}

void append32(std::string& out, std::uint32_t value) {
    out.append(4, '\0');
    put32(out, out.size() - 4, value);
}

std::string utf16(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

// One piece of a document's text: 8-bit (Windows-1252) or UTF-16LE bytes.
struct Piece {
    std::string bytes;
    bool compressed;
    std::uint32_t characters() const {
        return std::uint32_t(compressed ? bytes.size() : bytes.size() / 2);
    }
};

constexpr std::size_t TextStart = 0x800;
constexpr std::size_t SectorSize = 512;
constexpr std::uint32_t End = 0xFFFFFFFE;
constexpr std::uint32_t Free = 0xFFFFFFFF;

// A Word 97 file as a writer lays it out: header, FAT, directory, then the
// WordDocument stream (its header, the text from 0x800) and the 1Table
// stream (the piece table), both large enough to sit in regular sectors.
struct WordFile {
    std::vector<Piece> pieces;
    std::array<std::uint32_t, 8> ccp{};  // main text, footnotes, headers...
    bool encrypted = false;

    std::string wordStream() const {
        std::string stream(TextStart, '\0');
        put16(stream, 0x00, 0xA5EC);
        put16(stream, 0x02, 0x00C1);
        put16(stream, 0x0A, 0x1200 | (encrypted ? 0x0100 : 0));
        put16(stream, 0x20, 14);
        put16(stream, 0x3E, 22);
        for (std::size_t i = 0; i < ccp.size(); ++i)
            put32(stream, 0x4C + 4 * i, ccp[i]);
        put16(stream, 0x98, 93);
        put32(stream, 0x1A6, std::uint32_t(clx().size()));
        for (const Piece& piece : pieces)
            stream += piece.bytes;
        put32(stream, 0x18, TextStart);
        put32(stream, 0x1C, std::uint32_t(stream.size()));
        stream.resize(std::max<std::size_t>(stream.size(), 4096) + 100, '\0');
        put32(stream, 0x40, std::uint32_t(stream.size()));
        return stream;
    }

    std::string clx() const {
        std::string plc;
        std::uint32_t cp = 0;
        for (const Piece& piece : pieces) {
            append32(plc, cp);
            cp += piece.characters();
        }
        append32(plc, cp);
        std::uint32_t at = TextStart;
        for (const Piece& piece : pieces) {
            plc.append(2, '\0');
            append32(plc, piece.compressed ? (at * 2) | 0x40000000 : at);
            plc.append(2, '\0');
            at += std::uint32_t(piece.bytes.size());
        }
        std::string clx(1, '\x02');
        append32(clx, std::uint32_t(plc.size()));
        return clx + plc;
    }

    std::string tableStream() const {
        std::string stream = clx();
        stream.resize(4096 + 10, '\0');
        return stream;
    }

    // The compound file; streams in order unless reversed (their sectors
    // then come last to first, so only the FAT tells the order).
    std::string bytes(bool reversed = false) const {
        const std::vector<std::string> streams = {wordStream(), tableStream()};
        std::vector<std::uint32_t> fat = {0xFFFFFFFD, End};
        std::vector<std::string> sectors(2, std::string(SectorSize, '\0'));
        std::vector<std::uint32_t> starts;
        for (const std::string& stream : streams) {
            const std::size_t count = (stream.size() + SectorSize - 1) / SectorSize;
            const auto first = std::uint32_t(sectors.size());
            std::vector<std::uint32_t> order;
            for (std::size_t k = 0; k < count; ++k)
                order.push_back(first + std::uint32_t(reversed ? count - 1 - k : k));
            for (std::size_t k = 0; k < count; ++k) {
                sectors.emplace_back(SectorSize, '\0');
                fat.push_back(Free);
            }
            for (std::size_t k = 0; k < count; ++k) {
                std::string data = stream.substr(k * SectorSize, SectorSize);
                data.resize(SectorSize, '\0');
                sectors[order[k]] = data;
                fat[order[k]] = k + 1 < count ? order[k + 1] : End;
            }
            starts.push_back(order[0]);
        }
        fat.resize(SectorSize / 4, Free);
        for (std::size_t i = 0; i < fat.size(); ++i)
            put32(sectors[0], 4 * i, fat[i]);
        const auto entry = [&](std::size_t index, std::u16string_view name, std::uint8_t type,
                               std::uint32_t start, std::uint32_t size) {
            std::string& directory = sectors[1];
            const std::size_t at = 128 * index;
            for (std::size_t i = 0; i < name.size(); ++i)
                put16(directory, at + 2 * i, name[i]);
            put16(directory, at + 64, std::uint16_t(2 * name.size() + 2));
            directory[at + 66] = char(type);
            put32(directory, at + 68, Free);
            put32(directory, at + 72, Free);
            put32(directory, at + 76, Free);
            put32(directory, at + 116, start);
            put32(directory, at + 120, size);
        };
        entry(0, u"Root Entry", 5, End, 0);
        entry(1, u"WordDocument", 2, starts[0], std::uint32_t(streams[0].size()));
        entry(2, u"1Table", 2, starts[1], std::uint32_t(streams[1].size()));
        std::string header(SectorSize, '\0');
        header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
        put16(header, 0x18, 0x3E);
        put16(header, 0x1A, 3);
        put16(header, 0x1C, 0xFFFE);
        put16(header, 0x1E, 9);
        put16(header, 0x20, 6);
        put32(header, 0x2C, 1);
        put32(header, 0x30, 1);
        put32(header, 0x38, 4096);
        put32(header, 0x3C, End);
        put32(header, 0x44, End);
        for (std::size_t i = 0; i < 109; ++i)
            put32(header, 0x4C + 4 * i, i == 0 ? 0 : Free);
        std::string file = header;
        for (const std::string& sector : sectors)
            file += sector;
        return file;
    }
};

// Main text in two pieces (8-bit and UTF-16), then a footnote and a header.
WordFile sampleFile() {
    const std::string main8 =
        "First paragraph caf\xe9\r"
        "See \x13 HYPERLINK \"http://example.com/\" \x14the site\x15 now\r"
        "Cell alpha\x07"
        "Cell beta\x07\x07"
        "Line\x0b"
        "break\x0cPage two \x01\x08 picture\r"
        "Page \x13 IF \x13 PAGE \x14"
        "3\x15 = 3 \x14yes\x15 done\r";
    const std::u16string main16 = u"Russian \u041f\u0440\u0438\u0432\u0435\u0442 costs 5 \u20ac\r";
    const std::u16string footnote = u"\x02 Footnote words\r";
    const std::u16string header = u"Header words\r\r";
    WordFile file;
    file.pieces = {{main8, true}, {utf16(main16 + footnote + header), false}};
    file.ccp[0] = std::uint32_t(main8.size() + main16.size());
    file.ccp[1] = std::uint32_t(footnote.size());
    file.ccp[2] = std::uint32_t(header.size());
    return file;
}

const Lines SampleLines = {
    "First paragraph caf\u00e9",
    "See the site now",
    "Cell alpha",
    "Cell beta",
    "Line",
    "break",
    "Page two  picture",
    "Page yes done",
    "Russian \u041f\u0440\u0438\u0432\u0435\u0442 costs 5 \u20ac",
    " Footnote words",
    "Header words",
};

struct Collector : LineSink, PartReporter {
    Lines lines;
    std::vector<PartReport> reports;
    void line(std::string_view utf8) override { lines.emplace_back(utf8); }
    void part(const PartReport& report) override { reports.push_back(report); }
};

struct Decoded {
    Lines lines;
    std::size_t taken = 0;
    std::vector<PartReport> reports;
};

Decoded decode(std::string_view input, std::size_t piece = 0,
               Word97Start start = Word97Start::CompoundFile) {
    Collector out;
    auto decoder = makeWord97Decoder(out, &out, 0, 0, start);
    Decoded result;
    if (piece == 0)
        piece = input.size() + 1;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const std::string_view part = input.substr(at, piece);
        const std::size_t taken = decoder->feed(part);
        result.taken += taken;
        if (taken < part.size())
            break;
    }
    decoder->finish();
    result.lines = out.lines;
    result.reports = out.reports;
    return result;
}

// The words of lines (runs of three letters or more), in order.
std::vector<std::string> wordsOf(const Lines& lines) {
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        std::string word;
        for (const char c : line + " ") {
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
                word.push_back(c);
                continue;
            }
            if (word.size() >= 3)
                words.push_back(word);
            word.clear();
        }
    }
    return words;
}

bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    auto at = whole.begin();
    for (const std::string& word : part) {
        at = std::find(at, whole.end(), word);
        if (at == whole.end())
            return false;
        ++at;
    }
    return true;
}

TEST(Word97Decoder, ReadsEveryStoryAndLeavesOutFieldInstructionsAndMarks) {
    const WordFile file = sampleFile();
    for (const bool reversed : {false, true}) {
        const std::string bytes = file.bytes(reversed);
        for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(700)}) {
            SCOPED_TRACE(testing::Message() << "reversed " << reversed << ", piece " << piece);
            const Decoded decoded = decode(bytes, piece);
            EXPECT_EQ(decoded.lines, SampleLines);
            EXPECT_EQ(decoded.taken, bytes.size());
        }
    }
}

TEST(Word97Decoder, TakesNoByteBeyondTheFile) {
    const std::string bytes = sampleFile().bytes();
    const Decoded decoded = decode(bytes + std::string(3000, 'x'), 1024);
    EXPECT_EQ(decoded.taken, bytes.size());
    EXPECT_EQ(decoded.lines, SampleLines);
}

TEST(Word97Decoder, ReportsTheCompoundFileAndItsStreams) {
    const std::string bytes = sampleFile().bytes();
    const Decoded decoded = decode(bytes);
    ASSERT_EQ(decoded.reports.size(), 3u);
    EXPECT_EQ(decoded.reports[0].kind, "compound file");
    EXPECT_EQ(decoded.reports[0].bytesRead, bytes.size());
    EXPECT_GT(decoded.reports[0].bytesProduced, 100u);
    EXPECT_TRUE(decoded.reports[0].whole) << decoded.reports[0].note;
    EXPECT_EQ(decoded.reports[1].name, "WordDocument");
    EXPECT_EQ(decoded.reports[1].offset, 3 * SectorSize);
    EXPECT_EQ(decoded.reports[2].name, "1Table");
    EXPECT_TRUE(decoded.reports[1].whole && decoded.reports[2].whole);
}

TEST(Word97Decoder, FallsBackGracefullyOnDamage) {
    const std::string whole = sampleFile().bytes();
    const std::size_t wordAt = 3 * SectorSize;  // header, FAT, directory
    const std::size_t tableAt = wordAt + 9 * SectorSize;
    const auto zeroed = [&whole](std::size_t at, std::size_t size) {
        std::string damaged = whole;
        std::fill_n(damaged.begin() + at, size, '\0');
        return damaged;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool allWords;  // every word comes back, else a part of them in order
    };
    const Case cases[] = {
        {"FAT lost", zeroed(SectorSize, SectorSize), true},
        {"directory lost", zeroed(2 * SectorSize, SectorSize), true},
        {"header lost", zeroed(0, SectorSize), true},
        {"piece table lost", zeroed(tableAt, SectorSize), true},
        {"Word stream's header lost", zeroed(wordAt, SectorSize), false},
        {"text partly lost", zeroed(wordAt + 4 * SectorSize + 30, 20), false},
        {"cut inside the text", whole.substr(0, wordAt + TextStart + 100), false},
    };
    const auto expected = wordsOf(SampleLines);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded decoded = decode(c.bytes);
        const auto words = wordsOf(decoded.lines);
        if (c.allWords)
            EXPECT_EQ(words, expected);
        else
            EXPECT_TRUE(isSubsequence(words, expected)) << testing::PrintToString(decoded.lines);
        EXPECT_GE(words.size(), 6u);
        ASSERT_FALSE(decoded.reports.empty());
        EXPECT_FALSE(decoded.reports[0].whole);
        EXPECT_FALSE(decoded.reports[0].note.empty());
    }
}

TEST(Word97Decoder, ReadsAWordStreamWhoseCompoundFileStartIsLost) {
    const std::string whole = sampleFile().bytes();
    const std::string rest = whole.substr(3 * SectorSize);  // from the Word stream's header
    ASSERT_TRUE(looksLikeWordStream(rest));
    const Decoded decoded = decode(rest, 0, Word97Start::WordStream);
    EXPECT_EQ(wordsOf(decoded.lines), wordsOf(SampleLines));
    ASSERT_FALSE(decoded.reports.empty());
    EXPECT_EQ(decoded.reports[0].kind, "word document");
}

TEST(Word97Decoder, GivesNoTextOfAnEncryptedDocument) {
    WordFile file = sampleFile();
    file.encrypted = true;
    const Decoded decoded = decode(file.bytes());
    EXPECT_TRUE(decoded.lines.empty());
    ASSERT_FALSE(decoded.reports.empty());
    EXPECT_NE(decoded.reports[0].note.find("encrypted"), std::string::npos);
}

TEST(Word97Decoder, TellsAWordStreamFromOtherBytes) {
    const std::string stream = sampleFile().wordStream();
    EXPECT_TRUE(looksLikeWordStream(stream));
    EXPECT_FALSE(looksLikeWordStream(stream.substr(0, 200)));
    std::string other = stream;
    put16(other, 0x20, 0x99);  // not the count of its fixed part
    EXPECT_FALSE(looksLikeWordStream(other));
    EXPECT_FALSE(looksLikeWordStream(std::string(1024, '\xEC')));
}

}  // namespace
