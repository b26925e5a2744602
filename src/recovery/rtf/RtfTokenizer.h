#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace glimwick::recovery {

// Receives the tokens of an RTF stream in order.
class RtfTokenHandler {
public:
    static constexpr std::int32_t NoParameter = INT32_MIN;

    virtual ~RtfTokenHandler() = default;
    virtual void groupOpen() = 0;
    // Returns false to stop the tokenizer right after this brace.
    virtual bool groupClose() = 0;
    virtual void controlWord(std::string_view name, std::int32_t parameter) = 0;
    virtual void controlSymbol(char symbol) = 0;
    virtual void hexByte(std::uint8_t value) = 0;  // \'hh
    virtual void badHex() = 0;                     // \' not followed by two hex digits
    // Plain bytes between tokens, as they stand (line ends, NULs and all).
    // Returns false to stop the tokenizer after them: they are not RTF.
    virtual bool text(std::string_view run) = 0;
};

// Cuts RTF bytes into tokens, piece by piece as they are read: a token may
// straddle two pieces. Binary data (\binN) is passed over, up to a bound, so
// that a damaged count cannot swallow the rest of a file.
class RtfTokenizer {
public:
    static constexpr std::size_t MaxWordLetters = 32;
    static constexpr std::uint64_t MaxBinaryBytes = std::uint64_t(16) << 20;
    static constexpr std::size_t MaxTextRun = 1024;

    // Returns how many bytes were taken: all, unless the handler stopped.
    std::size_t feed(std::string_view data, RtfTokenHandler& handler);
    // True inside a control word or escape: a cut there lost a token.
    bool midToken() const { return state_ != State::Text && state_ != State::Binary; }

private:
    enum class State { Text, Backslash, Letters, Sign, Digits, Hex, Binary };

    void endWord(RtfTokenHandler& handler);

    State state_ = State::Text;
    char name_[MaxWordLetters] = {};
    std::size_t nameLength_ = 0;
    bool negative_ = false;
    std::int64_t parameter_ = 0;
    bool hasParameter_ = false;
    unsigned hexValue_ = 0;
    int hexDigits_ = 0;
    std::uint64_t binaryLeft_ = 0;
};

}  // namespace glimwick::recovery
