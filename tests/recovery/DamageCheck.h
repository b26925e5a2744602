#pragma once

// Checks what a DamagedInflater gave back against the text a stream was
// made from: every byte delivered as known must be the original byte at its
// place, and most of the text outside the damaged stretch should be there.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/BlockHeader.h"
#include "recovery/DamagedInflater.h"
#include "recovery/DeflateCode.h"

namespace glimwick::recovery::test {

// Output as runs of known bytes and counts of unknown ones.
struct RunSink : InflateSink {
    struct Run {
        bool unknown = false;
        std::string bytes;
        std::size_t count = 0;
    };
    std::vector<Run> runs;
    std::size_t total = 0;

    void bytes(std::string_view data) override {
        if (runs.empty() || runs.back().unknown)
            runs.push_back({});
        runs.back().bytes += data;
        total += data.size();
    }
    void unknown(std::size_t count) override {
        if (runs.empty() || !runs.back().unknown)
            runs.push_back({true, {}, 0});
        runs.back().count += count;
        total += count;
    }
    std::string text(char unknownAs = '?') const {
        std::string t;
        for (const Run& r : runs)
            t += r.unknown ? std::string(r.count, unknownAs) : r.bytes;
        return t;
    }
};

// Where each symbol and block of an undamaged stream starts, and the output
// before it.
class StreamMap {
public:
    explicit StreamMap(const std::string& packed) {
        using namespace flate;
        const BitSpan in{reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size(), 0};
        std::uint64_t bit = 0;
        std::uint64_t out = 0;
        BlockCodes codes;
        for (;;) {
            BlockHeader header;
            if (readBlockHeader(in, bit, header, codes) != Step::Ok)
                return;
            blockStarts_.push_back(bit);
            starts_[bit] = out;
            bit = header.end;
            if (header.type == BlockHeader::Type::Stored) {
                // Every byte of stored data can be resumed at.
                for (unsigned i = 0; i < header.storedLength; ++i)
                    starts_[bit + 8u * i] = out + i;
                symbols_.push_back({bit, out, 8ull * header.storedLength, header.storedLength});
                bit += 8u * header.storedLength;
                out += header.storedLength;
            } else {
                for (;;) {
                    Symbol s;
                    if (decodeSymbol(in, bit, codesOf(header, codes), s) != Step::Ok)
                        return;
                    starts_[bit] = out;
                    symbols_.push_back({bit, out, s.bits, s.produces()});
                    bit += s.bits;
                    out += s.produces();
                    if (s.kind == Symbol::Kind::End)
                        break;
                }
            }
            if (header.final)
                break;
        }
        starts_[bit] = out;
        endBit_ = bit;
    }

    // The original output position of a symbol or block starting at `bit`.
    bool outputAt(std::uint64_t bit, std::uint64_t& out) const {
        const auto it = starts_.find(bit);
        if (it == starts_.end())
            return false;
        out = it->second;
        return true;
    }
    const std::vector<std::uint64_t>& blockStarts() const { return blockStarts_; }
    // The first bit of the symbol that reads `bit`; `bit` itself where none does.
    std::uint64_t symbolHolding(std::uint64_t bit) const {
        for (const auto& s : symbols_) {
            if (s.bit <= bit && bit < s.bit + s.bits)
                return s.bit;
        }
        return bit;
    }
    std::uint64_t endBit() const { return endBit_; }

    // Original output bytes made by symbols reading any bit in [from, to).
    std::pair<std::uint64_t, std::uint64_t> outputOf(std::uint64_t from, std::uint64_t to) const {
        std::uint64_t lo = UINT64_MAX;
        std::uint64_t hi = 0;
        for (const auto& s : symbols_) {
            if (s.bit < to && s.bit + s.bits > from) {
                lo = std::min(lo, s.out);
                hi = std::max(hi, s.out + s.produces);
            }
        }
        return lo == UINT64_MAX ? std::make_pair(std::uint64_t(0), std::uint64_t(0))
                                : std::make_pair(lo, hi);
    }

private:
    struct Sym {
        std::uint64_t bit, out, bits, produces;
    };
    std::map<std::uint64_t, std::uint64_t> starts_;
    std::vector<Sym> symbols_;
    std::vector<std::uint64_t> blockStarts_;
    std::uint64_t endBit_ = 0;
};

struct Verdict {
    std::size_t known = 0;      // bytes delivered as known
    std::size_t wrong = 0;      // of them, bytes that are not the original's at their place
    std::size_t misplaced = 0;  // resumes at a bit where no symbol or block starts
    std::uint64_t firstWrong = UINT64_MAX;  // output position of the first wrong byte
    std::vector<bool> recalled;             // original bytes delivered as known, in place
};

// The inflater was fed the stream from byte `base` on, starting at bit
// `firstBit` of it (a head-lost stream starts at a block). Each resume point
// maps, through the undamaged stream, to the original position its output
// belongs at.
inline Verdict checkOutput(const RunSink& sink, const DamagedInflater& inflater,
                           const StreamMap& map, const std::string& original,
                           std::uint64_t base = 0, unsigned firstBit = 0) {
    const std::uint64_t startBit = base * 8 + firstBit;
    Verdict v;
    v.recalled.assign(original.size(), false);
    struct Piece {
        std::uint64_t from;   // output position
        std::int64_t offset;  // original position minus output position
    };
    std::vector<Piece> pieces;
    std::uint64_t first = 0;
    if (!map.outputAt(startBit, first))
        ++v.misplaced;
    pieces.push_back({0, std::int64_t(first)});
    for (const InflateDamage& d : inflater.damage()) {
        if (!d.resumed || d.mended)
            continue;  // (set right by a checksum: the output is the original's)
        std::uint64_t at = 0;
        if (!map.outputAt(base * 8 + d.resumedAtBit, at)) {
            ++v.misplaced;
            continue;
        }
        // Known bytes in the stretch (where bits set right remade it) stand
        // where the output that resumes puts them.
        const std::uint64_t from = d.outputAt + d.lostOutput;
        pieces.push_back({d.outputAt, std::int64_t(at) - std::int64_t(from)});
    }
    std::uint64_t pos = 0;
    for (const auto& run : sink.runs) {
        if (run.unknown) {
            pos += run.count;
            continue;
        }
        for (std::size_t i = 0; i < run.bytes.size(); ++i) {
            const std::uint64_t q = pos + i;
            const Piece* piece = &pieces.front();
            for (const Piece& p : pieces) {
                if (p.from <= q)
                    piece = &p;
            }
            ++v.known;
            const std::int64_t at = std::int64_t(q) + piece->offset;
            if (at < 0 || at >= std::int64_t(original.size()) ||
                original[std::size_t(at)] != run.bytes[i]) {
                ++v.wrong;
                v.firstWrong = std::min(v.firstWrong, q);
            } else {
                v.recalled[std::size_t(at)] = true;
            }
        }
        pos += run.bytes.size();
    }
    return v;
}

// Share of the original bytes in [from, to), outside [skipFrom, skipTo),
// that came back.
inline double recallOutside(const Verdict& v, std::uint64_t from, std::uint64_t to,
                            std::uint64_t skipFrom, std::uint64_t skipTo) {
    std::size_t total = 0;
    std::size_t back = 0;
    for (std::uint64_t i = from; i < to && i < v.recalled.size(); ++i) {
        if (i >= skipFrom && i < skipTo)
            continue;
        ++total;
        back += v.recalled[i];
    }
    return total ? double(back) / double(total) : 1.0;
}

// Feeds the inflater in pieces of `piece` bytes, then finishes it.
inline void feedAll(DamagedInflater& inflater, std::string_view data, std::size_t piece) {
    for (std::size_t at = 0; at < data.size() && !inflater.ended(); at += piece)
        inflater.feed(data.substr(at, piece));
    inflater.finish();
}

}  // namespace glimwick::recovery::test
