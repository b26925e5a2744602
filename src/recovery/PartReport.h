#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recovery/DamagedInflater.h"

namespace glimwick::recovery {

// What recovery found in a file: one report a part (a zip entry, a gzip
// member, a PDF stream, an RTF document...), for `glimwick-salvage --list`.
struct PartReport {
    std::uint64_t offset = 0;  // where the part starts in the input
    int depth = 0;             // 0 in the input itself, 1 inside a container...
    std::string kind;          // "zip entry", "gzip member", "zlib stream", "rtf"...
    std::string name;          // a zip entry's name; empty when it has none
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesProduced = 0;
    bool whole = true;                  // ended as it should, nothing damaged
    std::vector<InflateDamage> damage;  // where decoding failed, and went on
    std::string note;                   // anything else worth telling
};

// Notes more than one kind of part gives.
inline constexpr const char* kChecksumMismatch = "checksum mismatch";

class PartReporter {
public:
    virtual ~PartReporter() = default;
    virtual void part(const PartReport& report) = 0;
};

}  // namespace glimwick::recovery
