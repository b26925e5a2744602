#pragma once

#include <cstddef>
#include <string_view>

namespace glimwick::recovery {

// Decodes one part found in raw bytes (a PDF, an RTF document, a Word 97
// file...) from where it was found on. Fed the bytes that follow in order;
// emits lines to the sink it was made with.
class RawPartDecoder {
public:
    virtual ~RawPartDecoder() = default;
    // Returns how many of data's bytes belong to the part: all while it goes
    // on, fewer once it has ended; after the end it takes nothing.
    virtual std::size_t feed(std::string_view data) = 0;
    // No more input: emits whatever is held back.
    virtual void finish() = 0;
};

}  // namespace glimwick::recovery
