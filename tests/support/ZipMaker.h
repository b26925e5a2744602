/*
 * Compresses byte strings and lays them out as a whole archive in memory. One deflate routine
 * serves three formats, told apart by its window argument. The ZipMaker constructor does all the
 * archive work: it writes each entry into zip while collecting the matching directory records,
 * then appends those and the end record. The public offsets are positions in zip.
 */
#pragma once

// Builds zip archives, gzip members and zlib streams in tests, with zlib.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace glimwick::testing {

// windowBits chooses the wrapping: -15 gives bare deflate data as zip wants it, 15 adds the zlib
// header and checksum, 31 (15 + 16) the gzip ones.
inline std::string deflateRaw(const std::string& data, int windowBits = -15) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound leaves room for the worst case, so the single Z_FINISH call can end the stream;
    // total_out then cuts off the unused tail.
    std::string out(deflateBound(&zs, uLong(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::string zlibStream(const std::string& data) {
    return deflateRaw(data, 15);
}

inline std::string gzipMember(const std::string& data) {
    return deflateRaw(data, 31);
}

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflated = true;
    bool descriptor = false;  // sizes zero in the local header, a data descriptor after the data
};

class ZipMaker {
public:
    explicit ZipMaker(std::vector<ZipEntry> entries) {
        std::string central;
        for (const auto& e : entries) {
            const std::string packed = e.deflated ? deflateRaw(e.data) : e.data;
            const std::uint32_t crc = std::uint32_t(
                crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
            const std::uint32_t offset = std::uint32_t(zip.size());
            // Bit 3 (value 8) tells a reader that checksum and sizes follow the data.
            const std::uint16_t flags = e.descriptor ? 8 : 0;
            const std::uint16_t method = e.deflated ? 8 : 0;
            zip += "PK\3\4";
            put16(zip, 20);
            put16(zip, flags);
            put16(zip, method);
            put16(zip, 0);
            // A DOS date, month 1 and day 1 of 1980: 1 << 5 | 1 = 0x21.
            put16(zip, 0x21);
            put32(zip, e.descriptor ? 0 : crc);
            put32(zip, e.descriptor ? 0 : std::uint32_t(packed.size()));
            put32(zip, e.descriptor ? 0 : std::uint32_t(e.data.size()));
            put16(zip, std::uint16_t(e.name.size()));
            put16(zip, 0);
            zip += e.name;
            // The fixed header takes 30 bytes and the name follows, so a first entry called a.txt
            // has its data at 35.
            dataAt.push_back(zip.size());
            zip += packed;
            if (e.descriptor) {
                zip += "PK\7\10";
                put32(zip, crc);
                put32(zip, std::uint32_t(packed.size()));
                put32(zip, std::uint32_t(e.data.size()));
            }
            central += "PK\1\2";
            put16(central, 20);
            put16(central, 20);
            put16(central, flags);
            put16(central, method);
            put16(central, 0);
            put16(central, 0x21);
            // The directory carries the real values even when the local header has zeros.
            put32(central, crc);
            put32(central, std::uint32_t(packed.size()));
            put32(central, std::uint32_t(e.data.size()));
            put16(central, std::uint16_t(e.name.size()));
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put32(central, 0);
            put32(central, offset);
            central += e.name;
        }
        directoryAt = zip.size();
        zip += central;
        zip += "PK\5\6";
        put16(zip, 0);
        put16(zip, 0);
        put16(zip, std::uint16_t(entries.size()));
        put16(zip, std::uint16_t(entries.size()));
        put32(zip, std::uint32_t(central.size()));
        put32(zip, std::uint32_t(directoryAt));
        put16(zip, 0);
    }

    std::string zip;
    std::vector<std::size_t> dataAt;  // where each entry's data starts
    std::size_t directoryAt = 0;

private:
    // Zip numbers are little-endian: 0x1234 goes out as 34 12.
    static void put16(std::string& s, std::uint16_t v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    }
    static void put32(std::string& s, std::uint32_t v) {
        put16(s, std::uint16_t(v & 0xFFFF));
        put16(s, std::uint16_t(v >> 16));
    }
};

}  // namespace glimwick::testing
