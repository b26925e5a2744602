#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/pdf/PdfLexer.h"

namespace glimwick::recovery::pdf {

struct ObjectId {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    friend bool operator==(const ObjectId&, const ObjectId&) = default;
};

// One PDF object, as read from damaged data: a dictionary is a flat list of
// keys and values (the last of a repeated key wins when looked up).
struct PdfValue {
    enum class Kind : std::uint8_t { Null, Boolean, Number, Name, String, Array, Dict, Ref };

    Kind kind = Kind::Null;
    bool boolean = false;
    bool integer = false;
    double number = 0;
    ObjectId ref;
    std::string text;             // a name or a string
    std::vector<PdfValue> items;  // an array's values; a dictionary's keys and values, in turn

    bool isNull() const { return kind == Kind::Null; }
    bool isNumber() const { return kind == Kind::Number; }
    bool isName() const { return kind == Kind::Name; }
    bool isName(std::string_view name) const { return kind == Kind::Name && text == name; }
    bool isString() const { return kind == Kind::String; }
    bool isArray() const { return kind == Kind::Array; }
    bool isDict() const { return kind == Kind::Dict; }
    bool isRef() const { return kind == Kind::Ref; }

    // The value of key in a dictionary; nullptr when absent or not a dictionary.
    const PdfValue* get(std::string_view key) const;
    // A whole number, when this is one that fits.
    bool asInt(long long& out) const;
    // Rough size in memory, for the budget of remembered objects.
    std::size_t footprint() const;
};

struct ParseLimits {
    int maxDepth = 32;
    std::size_t maxItems = 1 << 20;  // values in one object, all levels together
};

enum class ParseStatus { Done, Incomplete };

// Reads one object from the lexer: tolerant of damage (a missing ">>" or
// "]" ends the container at the first keyword that cannot belong to it),
// bounded in depth and size. Incomplete when the data is not final and the
// object may go on past it; the lexer is then back where it started.
ParseStatus parsePdfValue(Lexer& lexer, PdfValue& out, const ParseLimits& limits = {});

}  // namespace glimwick::recovery::pdf
