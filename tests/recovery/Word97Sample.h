/*
 * Assembles a Word 97 document in memory from pieces of text and the character counts a caller
 * sets. WordFile::bytes takes the two streams from wordStream and tableStream, cuts them into
 * sectors, and ties these together with a FAT and a directory behind a 512-byte header. Both
 * streams are worked out from the same pieces, so the offsets that clx records hold only while
 * wordStream appends the pieces in the same order from TextStart. The helpers at the top store
 * numbers low byte first, and sampleFile returns a filled-in document to start from.
 */
#pragma once

// Builds small Word 97 files for tests and fuzzing: a compound file
// (version 3, 512-byte sectors) as a writer lays it out.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glimwick::recovery::samples {

// Overwrites two bytes that must already exist, since indexing does not grow the string: at + 2
// may not pass its size. 0xA5EC is stored as EC A5.
inline void put16(std::string& out, std::size_t at, std::uint16_t value) {
    out[at] = char(value & 0xFF);
    out[at + 1] = char(value >> 8);
}

inline void put32(std::string& out, std::size_t at, std::uint32_t value) {
    put16(out, at, std::uint16_t(value & 0xFFFF));
    put16(out, at + 2, std::uint16_t(value >> 16));
}

// The four zero bytes come first because put32 only overwrites.
inline void append32(std::string& out, std::uint32_t value) {
    out.append(4, '\0');
    put32(out, out.size() - 4, value);
}

// Works on code units, so a character outside the 16-bit range goes out as its two surrogates,
// four bytes in all.
inline std::string utf16(std::u16string_view text) {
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
    // Counts code units, the measure clx uses for its positions; a surrogate pair therefore counts
    // as two.
    std::uint32_t characters() const {
        return std::uint32_t(compressed ? bytes.size() : bytes.size() / 2);
    }
};

inline constexpr std::size_t TextStart = 0x800;
inline constexpr std::size_t SectorSize = 512;
inline constexpr std::uint32_t End = 0xFFFFFFFE;
inline constexpr std::uint32_t Free = 0xFFFFFFFF;

// A Word 97 file as a writer lays it out: header, FAT, directory, then the
// WordDocument stream (its header, the text from 0x800) and the 1Table
// stream (the piece table), both large enough to sit in regular sectors.
struct WordFile {
    std::vector<Piece> pieces;
    std::array<std::uint32_t, 8> ccp{};  // main text, footnotes, headers...
    // Sets one flag bit in the stream's header; the text itself is written plain either way.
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
        // tableStream puts these same bytes at its start, so the size must come from the same
        // clx().
        put32(stream, 0x1A6, std::uint32_t(clx().size()));
        for (const Piece& piece : pieces)
            stream += piece.bytes;
        put32(stream, 0x18, TextStart);
        // Taken after the text is appended and before the padding, so it marks the end of the text
        // and not of the stream.
        put32(stream, 0x1C, std::uint32_t(stream.size()));
        // Gives at least 4196 bytes, above the 4096 cutoff that bytes() writes into the header; a
        // smaller stream would belong in mini sectors.
        stream.resize(std::max<std::size_t>(stream.size(), 4096) + 100, '\0');
        put32(stream, 0x40, std::uint32_t(stream.size()));
        return stream;
    }

    // A marker byte and a length, then the table: one more character position than there are
    // pieces, followed by an 8-byte record for each piece. Two pieces give 3 * 4 + 2 * 8 = 28
    // bytes of table and 33 in all.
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
            // An 8-bit piece stores its offset doubled with bit 30 set, so one at 0x800 is written
            // as 0x40001000; a UTF-16 piece stores the plain offset.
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
        // Resizing would also cut a longer table short. With 12 bytes for each piece and 9
        // besides, up to 341 pieces fit in the 4106 bytes.
        stream.resize(4096 + 10, '\0');
        return stream;
    }

    // The compound file; streams in order unless reversed (their sectors
    // then come last to first, so only the FAT tells the order).
    std::string bytes(bool reversed = false) const {
        const std::vector<std::string> streams = {wordStream(), tableStream()};
        // The FAT and sectors run in parallel, one entry for each sector. Sector 0 will hold the
        // FAT itself and sector 1 the directory, a chain of one.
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
        // There is a single FAT sector of 128 entries, so the two streams together may take at
        // most 126 sectors; the resize would drop entries beyond that.
        fat.resize(SectorSize / 4, Free);
        for (std::size_t i = 0; i < fat.size(); ++i)
            put32(sectors[0], 4 * i, fat[i]);
        const auto entry = [&](std::size_t index, std::u16string_view name, std::uint8_t type,
                               std::uint32_t start, std::uint32_t size) {
            std::string& directory = sectors[1];
            const std::size_t at = 128 * index;
            for (std::size_t i = 0; i < name.size(); ++i)
                put16(directory, at + 2 * i, name[i]);
            // The name's length is in bytes and counts the closing null: 14 for the six characters
            // of 1Table.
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
        // The list of FAT sectors fills the header exactly: 0x4C + 4 * 109 = 512. Its first entry
        // names sector 0, the one FAT sector.
        for (std::size_t i = 0; i < 109; ++i)
            put32(header, 0x4C + 4 * i, i == 0 ? 0 : Free);
        std::string file = header;
        for (const std::string& sector : sectors)
            file += sector;
        return file;
    }
};

// Main text in two pieces (8-bit and UTF-16), then a footnote and a header.
inline WordFile sampleFile() {
    // The literals are split where a hex escape would otherwise swallow the next letter, as in
    // \x07 before the C of Cell or \x0b before the b of break.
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
    // The counts follow the order of the pieces' text, and their sum must equal the last position
    // in clx. Main text spans both pieces, so its count adds bytes of one to code units of the
    // other.
    file.ccp[0] = std::uint32_t(main8.size() + main16.size());
    file.ccp[1] = std::uint32_t(footnote.size());
    file.ccp[2] = std::uint32_t(header.size());
    return file;
}

}  // namespace glimwick::recovery::samples
