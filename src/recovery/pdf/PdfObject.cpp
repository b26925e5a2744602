#include "recovery/pdf/PdfObject.h"

#include <cmath>

namespace glimwick::recovery::pdf {
namespace {

// Keywords that end an object: a container still open there lost its end.
bool endsObject(std::string_view keyword) {
    return keyword == "endobj" || keyword == "stream" || keyword == "endstream" ||
           keyword == "obj" || keyword == "xref" || keyword == "trailer" || keyword == "startxref";
}

// Whether a token cut off at the end of the data may still be a number:
// the generation of a reference. See mayStillBe().
bool mayBeGeneration(std::string_view partial) {
    return noTokenYet(partial) || partial.find_first_not_of("0123456789+-.") == partial.npos;
}

class Parser {
public:
    Parser(Lexer& lexer, const ParseLimits& limits) : lexer_(lexer), limits_(limits) {}

    // False when the data ran out before the object ended.
    bool parse(PdfValue& out, int depth) {
        const std::size_t before = lexer_.position();
        const Token t = lexer_.next();
        switch (t.type) {
            case TokenType::Incomplete:
                return false;
            case TokenType::End:
                out = PdfValue{};
                return true;
            case TokenType::Number:
                return number(t, out);
            case TokenType::Name:
                out.kind = PdfValue::Kind::Name;
                out.text.assign(t.text);
                return true;
            case TokenType::String:
                out.kind = PdfValue::Kind::String;
                out.text.assign(t.text);
                return true;
            case TokenType::ArrayOpen:
                return container(out, depth, false);
            case TokenType::DictOpen:
                return container(out, depth, true);
            case TokenType::Keyword:
                if (t.text == "true" || t.text == "false") {
                    out.kind = PdfValue::Kind::Boolean;
                    out.boolean = t.text == "true";
                } else if (t.text == "null") {
                    out = PdfValue{};
                } else {
                    // Not a value (endobj, stream, an operator...): leave it for the caller.
                    lexer_.seek(before);
                    out = PdfValue{};
                }
                return true;
            case TokenType::ArrayClose:
            case TokenType::DictClose:
                // A closing bracket: the caller's, not a value.
                lexer_.seek(before);
                out = PdfValue{};
                return true;
            default:
                // Braces belong to PostScript calculator functions: skipped.
                out = PdfValue{};
                return true;
        }
    }

private:
    bool number(const Token& t, PdfValue& out) {
        out.kind = PdfValue::Kind::Number;
        out.number = t.number;
        out.integer = t.integer;
        if (!t.integer || t.number < 0 || t.number > 0xFFFFFFFFu)
            return true;
        // "N G R" is a reference.
        const std::size_t after = lexer_.position();
        const Token g = lexer_.next();
        if (g.type == TokenType::Incomplete && mayBeGeneration(lexer_.data().substr(g.start)))
            return false;
        if (g.type == TokenType::Number && g.integer && g.number >= 0 && g.number <= 65535) {
            const Token r = lexer_.next();
            if (r.type == TokenType::Incomplete && mayStillBe(lexer_.data().substr(r.start), "R"))
                return false;
            if (r.type == TokenType::Keyword && r.text == "R") {
                out.kind = PdfValue::Kind::Ref;
                out.ref = {std::uint32_t(t.number), std::uint16_t(g.number)};
                return true;
            }
        }
        lexer_.seek(after);
        return true;
    }

    bool container(PdfValue& out, int depth, bool dict) {
        out = PdfValue{};
        out.kind = dict ? PdfValue::Kind::Dict : PdfValue::Kind::Array;
        const TokenType close = dict ? TokenType::DictClose : TokenType::ArrayClose;
        while (true) {
            const std::size_t before = lexer_.position();
            const Token t = lexer_.next();
            if (t.type == TokenType::Incomplete)
                return false;
            if (t.type == TokenType::End || t.type == close)
                return true;
            if (t.type == TokenType::ArrayClose || t.type == TokenType::DictClose) {
                // The wrong closer: this container was cut; the closer is the parent's.
                lexer_.seek(before);
                return true;
            }
            if (t.type == TokenType::Keyword && endsObject(t.text)) {
                // The container lost its end here.
                lexer_.seek(before);
                return true;
            }
            if (t.type == TokenType::Keyword && t.text != "true" && t.text != "false" &&
                t.text != "null")
                continue;  // damage inside the container: skipped
            lexer_.seek(before);
            if (++items_ > limits_.maxItems || depth + 1 >= limits_.maxDepth) {
                // Too big or too deep for a real file: skip the rest of it.
                if (lexer_.next().type == TokenType::Incomplete)
                    return false;
                continue;
            }
            PdfValue item;
            if (!parse(item, depth + 1))
                return false;
            if (lexer_.position() == before && lexer_.next().type == TokenType::Incomplete)
                return false;  // no progress: the token is skipped
            if (dict && out.items.size() % 2 == 0 && !item.isName())
                continue;  // a key must be a name: drop the stray value
            out.items.push_back(std::move(item));
        }
    }

    Lexer& lexer_;
    const ParseLimits& limits_;
    std::size_t items_ = 0;
};

}  // namespace

const PdfValue* PdfValue::get(std::string_view key) const {
    if (kind != Kind::Dict)
        return nullptr;
    const PdfValue* found = nullptr;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].text == key)
            found = &items[i + 1];
    }
    return found;
}

bool PdfValue::asInt(long long& out) const {
    if (kind != Kind::Number || std::fabs(number) > 9e15)
        return false;
    out = static_cast<long long>(number);
    return true;
}

std::size_t PdfValue::footprint() const {
    std::size_t size = sizeof(PdfValue) + text.size();
    for (const PdfValue& item : items)
        size += item.footprint();
    return size;
}

ParseStatus parsePdfValue(Lexer& lexer, PdfValue& out, const ParseLimits& limits) {
    const std::size_t start = lexer.position();
    Parser parser(lexer, limits);
    if (!parser.parse(out, 0)) {
        lexer.seek(start);
        out = PdfValue{};
        return ParseStatus::Incomplete;
    }
    return ParseStatus::Done;
}

}  // namespace glimwick::recovery::pdf
