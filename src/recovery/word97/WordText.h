#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "recovery/LineBuilder.h"
#include "recovery/LineSink.h"
#include "recovery/word97/PieceTable.h"
#include "recovery/word97/WordFib.h"

namespace glimwick::recovery {

// Turns the characters of a Word document into lines: paragraph, cell, line
// and page marks end lines; field instructions are left out and their
// results kept; marks standing for pictures, drawings, notes and comments
// are dropped.
class WordTextWriter {
public:
    explicit WordTextWriter(LineSink& sink) : builder_(sink) {}

    void put(char32_t c);
    // A character whose value is lost: the word it is in is left out.
    void unknown() { builder_.unknown(); }
    // The end of a story (the main text, the footnotes...): no field goes on.
    void endStory();
    // Characters that came as zeros: bytes lost to damage.
    std::uint64_t lost() const { return lost_; }

private:
    static constexpr std::size_t MaxFieldDepth = 32;
    // An instruction longer than this is taken for a field whose end is lost.
    static constexpr std::size_t MaxInstructionLength = 4096;

    void resetFields();

    LineBuilder builder_;
    std::array<bool, MaxFieldDepth> inInstruction_{};
    std::size_t fieldDepth_ = 0;
    std::size_t instructions_ = 0;  // open fields still in their instruction
    std::size_t instructionLength_ = 0;
    std::uint64_t lost_ = 0;
};

// Writes the characters the pieces give, story by story.
void writePieces(std::string_view stream, const std::vector<WordPiece>& pieces, const WordFib& fib,
                 WordTextWriter& writer);

// Whether the characters the pieces point at read as text: most of them
// letters, marks and punctuation of the scripts documents are written in
// (a damaged piece table may point elsewhere).
bool piecesReadAsText(std::string_view stream, const std::vector<WordPiece>& pieces);

// Writes the text of a region of the stream whose pieces are lost: UTF-16LE
// and 8-bit stretches told apart by their look. minimumRun: shorter runs of
// text-looking characters (or any without a word of three letters) are left
// out, for a region that may hold more than text; 0 takes everything.
void writeGuessedText(std::string_view region, std::size_t minimumRun, WordTextWriter& writer);

}  // namespace glimwick::recovery
