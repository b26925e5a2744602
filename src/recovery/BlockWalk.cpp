/*
 * Follows deflate symbols through the bits without producing output, to show whether and where
 * they make sense. walkBlock stays within one block, while walkStream goes on through later
 * headers with readBlockHeader. symbolChains starts many short walks side by side and finds where
 * they fall into step. They all move from symbol to symbol by the bit count decodeSymbol gives,
 * and the first two also count the output, which places each symbol and bounds its distance.
 */
#include "recovery/BlockWalk.h"

#include <algorithm>
#include <array>

namespace glimwick::recovery::flate {
namespace {

// A literal/length code, its extra bits, a distance code and its extra bits.
constexpr unsigned kLongestSymbol = 15 + 5 + 15 + 13;
// Symbols per walk in the first and the second pass of symbolChains.
constexpr std::size_t kSyncSymbols = 128;
constexpr std::size_t kFarSyncSymbols = 2048;

}  // namespace

void walkBlock(const BitSpan& in, std::uint64_t bit, const BlockCodes& codes,
               std::size_t maxSymbols, BlockWalk& walk) {
    // Only the results are reset: history is the caller's input and must be set before the call.
    walk.symbols.clear();
    walk.produced = 0;
    for (;;) {
        if (walk.symbols.size() >= maxSymbols) {
            walk.stop = BlockWalk::Stop::Limit;
            break;
        }
        Symbol s;
        const Step step = decodeSymbol(in, bit, codes, s);
        if (step != Step::Ok) {
            walk.stop =
                step == Step::NeedMore ? BlockWalk::Stop::NeedMore : BlockWalk::Stop::Invalid;
            break;
        }
        // With a history of 0 and 10 bytes produced, distance 10 passes and 11 does not. The
        // refused symbol is not recorded.
        if (s.kind == Symbol::Kind::Copy && s.distance > walk.history + walk.produced) {
            walk.stop = BlockWalk::Stop::Invalid;
            break;
        }
        walk.symbols.push_back({bit, walk.produced, s});
        bit += s.bits;
        walk.produced += s.produces();
        if (s.kind == Symbol::Kind::End) {
            walk.stop = BlockWalk::Stop::End;
            break;
        }
    }
    // After NeedMore or Invalid this is the first bit of the symbol that failed, not a bit inside
    // it.
    walk.endBit = bit;
}

// Loops over headers and symbols, with atHeader telling which comes next. codes must be given
// whenever inside is. The symbol limit runs across all blocks and is tested after a header is
// read, so a header right behind the last allowed symbol still counts.
void walkStream(const BitSpan& in, std::uint64_t bit, const BlockHeader* inside,
                const BlockCodes* codes, std::size_t maxSymbols, std::size_t keep,
                StreamWalk& walk) {
    // Unlike walkBlock, this clears everything in walk.
    walk = StreamWalk{};
    BlockHeader header;
    BlockCodes read;
    bool final = inside && inside->final;
    bool atHeader = inside == nullptr;
    bool ownHeader = atHeader;  // a candidate's own header tells nothing of it
    const BlockCodes* decoding = codes;
    for (;;) {
        if (atHeader) {
            const Step step = readBlockHeader(in, bit, header, read);
            if (step != Step::Ok) {
                walk.stop =
                    step == Step::NeedMore ? StreamWalk::Stop::NeedMore : StreamWalk::Stop::Invalid;
                break;
            }
            if (!ownHeader) {
                ++walk.headers;
                walk.telling += header.type != BlockHeader::Type::Fixed;
            }
            ownHeader = false;
            bit = header.end;
            final = header.final;
            atHeader = false;
            if (header.type == BlockHeader::Type::Stored) {
                // Stored data is skipped in one step and adds no symbols. Where it runs past the
                // span, endBit ends up past the span as well.
                bit += 8u * header.storedLength;
                walk.produced += header.storedLength;
                if (!in.has(bit, 0)) {
                    walk.stop = StreamWalk::Stop::NeedMore;
                    break;
                }
                if (final) {
                    walk.stop = StreamWalk::Stop::Final;
                    break;
                }
                atHeader = true;
                continue;
            }
            // Points at read or at the fixed codes. The next dynamic header overwrites read, so
            // this is set again after each header that symbols follow.
            decoding = &codesOf(header, read);
        }
        if (walk.walked >= maxSymbols) {
            walk.stop = StreamWalk::Stop::Limit;
            break;
        }
        Symbol s;
        const Step step = decodeSymbol(in, bit, *decoding, s);
        if (step != Step::Ok) {
            walk.stop =
                step == Step::NeedMore ? StreamWalk::Stop::NeedMore : StreamWalk::Stop::Invalid;
            break;
        }
        if (s.kind == Symbol::Kind::Copy && s.distance > kWindow + walk.produced) {
            walk.stop = StreamWalk::Stop::Invalid;
            break;
        }
        // Symbols past the first keep are still decoded and counted, just not stored.
        if (walk.symbols.size() < keep)
            walk.symbols.push_back({bit, walk.produced, s});
        ++walk.walked;
        bit += s.bits;
        walk.produced += s.produces();
        if (s.kind == Symbol::Kind::End) {
            if (final) {
                walk.stop = StreamWalk::Stop::Final;
                break;
            }
            atHeader = true;
        }
    }
    walk.endBit = bit;
}

namespace {

using Walk = std::vector<std::uint64_t>;

// Both lists ascend, so stepping the one with the smaller start finds a common value in a single
// pass. One is enough: with the same codes, two walks at the same bit read the same symbols from
// there on.
bool share(const Walk& a, const Walk& b) {
    std::size_t i = 0;
    std::size_t k = 0;
    while (i < a.size() && k < b.size()) {
        if (a[i] == b[k])
            return true;
        a[i] < b[k] ? ++i : ++k;
    }
    return false;
}

// The symbol starts of walks from every bit of [from, from + kLongestSymbol].
std::vector<Walk> walksFrom(const BitSpan& in, std::uint64_t from, const BlockCodes& codes,
                            std::size_t symbols) {
    std::vector<Walk> walks;
    for (unsigned offset = 0; offset <= kLongestSymbol; ++offset) {
        Walk bits;
        std::uint64_t bit = from + offset;
        bool invalid = false;
        while (bits.size() < symbols) {
            Symbol s;
            const Step step = decodeSymbol(in, bit, codes, s);
            // A walk that meets an invalid symbol is dropped whole, however far it got. One that
            // runs out of input or reaches the end of the block keeps what it has.
            invalid = step == Step::Invalid;
            if (step != Step::Ok)
                break;
            bits.push_back(bit);
            bit += s.bits;
            if (s.kind == Symbol::Kind::End)
                break;
        }
        if (!invalid && !bits.empty())
            walks.push_back(std::move(bits));
    }
    return walks;
}

// Groups walks that share a symbol start; each group starts where all its
// walks have come together.
std::vector<SymbolChain> chainsOf(const std::vector<Walk>& walks) {
    // Union-find: group[i] leads towards the walk that stands for i's group, and a root points to
    // itself. Walks can thus be grouped through a third one that meets both.
    std::vector<std::size_t> group(walks.size());
    for (std::size_t i = 0; i < group.size(); ++i)
        group[i] = i;
    const auto root = [&group](std::size_t i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    };
    for (std::size_t i = 0; i < walks.size(); ++i) {
        for (std::size_t k = i + 1; k < walks.size(); ++k) {
            if (root(i) != root(k) && share(walks[i], walks[k]))
                group[root(i)] = root(k);
        }
    }
    std::vector<SymbolChain> chains;
    for (std::size_t g = 0; g < walks.size(); ++g) {
        if (root(g) != g)
            continue;
        std::vector<const Walk*> members;
        for (std::size_t i = 0; i < walks.size(); ++i) {
            if (root(i) == g)
                members.push_back(&walks[i]);
        }
        // Starts ascend, so the first one found in all members is the earliest. Walks {10, 15, 21,
        // 30} and {12, 21, 30} give a chain at bit 21 with 2 walks. A group without a start common
        // to all its members gives no chain.
        for (const std::uint64_t bit : *members.front()) {
            const bool everyone = std::all_of(members.begin(), members.end(), [bit](const Walk* m) {
                return std::binary_search(m->begin(), m->end(), bit);
            });
            if (everyone) {
                chains.push_back({bit, unsigned(members.size())});
                break;
            }
        }
    }
    // Groups come out in the order of their root walks, which says nothing about where they meet.
    std::sort(chains.begin(), chains.end(),
              [](const SymbolChain& a, const SymbolChain& b) { return a.bit < b.bit; });
    return chains;
}

}  // namespace

// Returns the chains by ascending bit, or none when no walk survives. The longer pass replaces the
// first result altogether: it can join chains, and it also drops walks that turn invalid only
// further on.
std::vector<SymbolChain> symbolChains(const BitSpan& in, std::uint64_t from,
                                      const BlockCodes& codes) {
    std::vector<SymbolChain> chains = chainsOf(walksFrom(in, from, codes, kSyncSymbols));
    // Chains apart after a few symbols mostly meet later on; look further.
    if (chains.size() > 1)
        chains = chainsOf(walksFrom(in, from, codes, kFarSyncSymbols));
    return chains;
}

}  // namespace glimwick::recovery::flate
