#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/word97/Word97Decoder.h"
#include "recovery/word97/WordText.h"

namespace glimwick::recovery {

// What reading a held Word 97 file found, for its report.
struct Word97Reading {
    struct Stream {
        std::string name;
        std::optional<std::uint64_t> offset;  // in the image, when known
        std::uint64_t size = 0;
        bool whole = true;
    };

    std::string note;             // what went wrong, what was done instead
    bool damaged = false;         // anything was
    std::vector<Stream> streams;  // the streams read
};

// Reads the text of a Word 97 file held in image into writer: image starts
// at the compound file's signature, or at the WordDocument stream's header
// when the file's start is lost.
Word97Reading readWord97(std::string_view image, Word97Start start, WordTextWriter& writer);

}  // namespace glimwick::recovery
