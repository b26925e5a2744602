#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "recovery/BlockHeader.h"
#include "recovery/DeflateCode.h"

namespace glimwick::recovery::flate {

// A symbol met on a walk, with where it starts and how much output comes
// before it (counted from the walk's start).
struct WalkedSymbol {
    std::uint64_t bit = 0;
    std::uint64_t out = 0;
    Symbol symbol;
};

// The symbols of a block from some bit on, read without producing output.
struct BlockWalk {
    enum class Stop { End, NeedMore, Invalid, Limit };
    Stop stop = Stop::Limit;
    std::vector<WalkedSymbol> symbols;  // the end-of-block symbol included
    std::uint64_t endBit = 0;           // the first bit after the last symbol read
    std::uint64_t produced = 0;
    // Distances reaching further back than this (output before the walk
    // included) make the walk Invalid, as zlib refuses them.
    std::uint64_t history = kWindow;
};

void walkBlock(const BitSpan& in, std::uint64_t bit, const BlockCodes& codes,
               std::size_t maxSymbols, BlockWalk& walk);

// The symbols from some bit on, across the ends of blocks.
struct StreamWalk {
    enum class Stop { Final, NeedMore, Invalid, Limit };
    Stop stop = Stop::Limit;
    std::vector<WalkedSymbol> symbols;  // the first ones, as many as asked to keep
    std::uint64_t endBit = 0;
    std::uint64_t produced = 0;
    std::size_t walked = 0;  // symbols read, kept or not
    unsigned headers = 0;    // headers of later blocks read on the way
    unsigned telling = 0;    // of them, stored or dynamic (a fixed-code header is any two bits)
};

// Walks from `bit`: inside a block of `inside`'s kind decoding with
// `codes`, or, without them, at a block header.
void walkStream(const BitSpan& in, std::uint64_t bit, const BlockHeader* inside,
                const BlockCodes* codes, std::size_t maxSymbols, std::size_t keep,
                StreamWalk& walk);

// Huffman codes fall back into step after a few symbols wherever decoding
// starts, mostly. Starting at every bit within a symbol's length of `from`
// (one of them a symbol's true start), the walks merge into a few chains:
// for each, the first bit where all its walks have come together, and how
// many walks joined it. The data's own chain is usually the one most walks
// join, not always: the caller judges them by what they decode to.
struct SymbolChain {
    std::uint64_t bit = 0;
    unsigned walks = 0;
};
std::vector<SymbolChain> symbolChains(const BitSpan& in, std::uint64_t from,
                                      const BlockCodes& codes);

}  // namespace glimwick::recovery::flate
