#include "recovery/word97/PieceTable.h"

namespace glimwick::recovery {

namespace {

constexpr std::uint8_t PrcMark = 0x01;
constexpr std::uint8_t PcdtMark = 0x02;
constexpr std::size_t PcdSize = 8;
// Characters the table may cover beyond the stories: the final paragraph mark.
constexpr std::uint64_t Slack = 2;

std::uint32_t u32(std::string_view data, std::size_t at) {
    return std::uint32_t(std::uint8_t(data[at])) |
           (std::uint32_t(std::uint8_t(data[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(data[at + 2])) << 16) |
           (std::uint32_t(std::uint8_t(data[at + 3])) << 24);
}

// A PlcPcd: n+1 character positions, then n piece descriptors.
std::optional<std::vector<WordPiece>> readPlcPcd(std::string_view plc, std::uint64_t characters,
                                                 std::uint64_t streamSize) {
    if (plc.size() < 4 + 4 + PcdSize || (plc.size() - 4) % (4 + PcdSize) != 0)
        return std::nullopt;
    const std::size_t count = (plc.size() - 4) / (4 + PcdSize);
    if (u32(plc, 0) != 0)
        return std::nullopt;
    const std::uint32_t last = u32(plc, 4 * count);
    if (characters != 0 && (last < characters || last > characters + Slack))
        return std::nullopt;
    std::vector<WordPiece> pieces;
    pieces.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        WordPiece piece;
        piece.cpStart = u32(plc, 4 * i);
        piece.cpEnd = u32(plc, 4 * i + 4);
        if (piece.cpEnd <= piece.cpStart)
            return std::nullopt;
        const std::uint32_t fc = u32(plc, 4 * (count + 1) + PcdSize * i + 2);
        piece.compressed = (fc & 0x40000000) != 0;
        piece.offset = piece.compressed ? (fc & 0x3FFFFFFF) / 2 : fc & 0x3FFFFFFF;
        const std::uint64_t bytes =
            std::uint64_t(piece.cpEnd - piece.cpStart) * (piece.compressed ? 1 : 2);
        if (piece.offset + bytes > streamSize)
            return std::nullopt;
        pieces.push_back(piece);
    }
    return pieces;
}

}  // namespace

std::optional<std::vector<WordPiece>> readPieceTable(std::string_view clx, std::uint64_t characters,
                                                     std::uint64_t streamSize) {
    std::size_t at = 0;
    while (at < clx.size() && std::uint8_t(clx[at]) == PrcMark) {
        if (at + 3 > clx.size())
            return std::nullopt;
        const std::size_t size = std::uint8_t(clx[at + 1]) | (std::uint8_t(clx[at + 2]) << 8);
        at += 3 + size;
    }
    if (at + 5 > clx.size() || std::uint8_t(clx[at]) != PcdtMark)
        return std::nullopt;
    const std::uint32_t size = u32(clx, at + 1);
    if (size > clx.size() - at - 5)
        return std::nullopt;
    return readPlcPcd(clx.substr(at + 5, size), characters, streamSize);
}

std::optional<std::vector<WordPiece>> searchPieceTable(std::string_view data,
                                                       std::uint64_t characters,
                                                       std::uint64_t streamSize) {
    for (std::size_t at = data.find(char(PcdtMark));
         at != std::string_view::npos && at + 9 <= data.size();
         at = data.find(char(PcdtMark), at + 1)) {
        const std::uint32_t size = u32(data, at + 1);
        // The first character position is 0: four zero bytes after the size.
        if (size < 16 || (size - 4) % (4 + PcdSize) != 0 || size > data.size() - at - 5 ||
            u32(data, at + 5) != 0)
            continue;
        if (auto pieces = readPlcPcd(data.substr(at + 5, size), characters, streamSize))
            return pieces;
    }
    return std::nullopt;
}

}  // namespace glimwick::recovery
