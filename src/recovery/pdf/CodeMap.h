#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace glimwick::recovery::pdf {

// How a font's codes are cut from a string and what text each stands for:
// what a ToUnicode CMap says, or what an encoding and glyph names say.
class CodeMap {
public:
    // A range of codes of one length, each byte within the bounds of its place.
    void addCodeSpace(int bytes, std::uint32_t low, std::uint32_t high);
    bool hasCodeSpace() const { return !codeSpaces_.empty(); }
    void copyCodeSpaces(const CodeMap& other) { codeSpaces_ = other.codeSpaces_; }
    // Codes without a code space: all of this length.
    void setDefaultLength(int bytes) { defaultLength_ = bytes; }

    // The length of the code at pos (within s).
    std::size_t codeLength(std::string_view s, std::size_t pos) const;

    void set(std::uint32_t code, std::u32string_view text);
    // Codes low..high stand for text, text with its last character plus one, and so on.
    void setRange(std::uint32_t low, std::uint32_t high, std::u32string_view text);

    // The text of code (appended to out); false when the map does not know it.
    bool lookup(std::uint32_t code, std::u32string& out) const;
    bool contains(std::uint32_t code) const;
    bool empty() const { return singles_.empty() && ranges_.empty(); }
    std::size_t size() const;

    // Fills the codes this map leaves out from other.
    void fillFrom(const CodeMap& other);

private:
    struct CodeSpace {
        int bytes;
        std::uint8_t low[4], high[4];
    };
    struct Range {
        std::uint32_t low, high;
        std::u32string text;
    };

    std::vector<CodeSpace> codeSpaces_;
    int defaultLength_ = 1;
    // One-byte codes, the most common, are looked up by index.
    std::vector<std::u32string> small_ = std::vector<std::u32string>(256);
    std::vector<bool> hasSmall_ = std::vector<bool>(256, false);
    std::unordered_map<std::uint32_t, std::u32string> singles_;
    std::vector<Range> ranges_;
};

// Reads a CMap (a ToUnicode map, or an encoding CMap's code spaces) into map.
// Tolerant: a cut map gives every mapping before the cut. Code-to-CID ranges
// of an encoding CMap are read as mappings to the CID's number in cids.
void parseCMap(std::string_view data, CodeMap& map, CodeMap* cids = nullptr);

}  // namespace glimwick::recovery::pdf
