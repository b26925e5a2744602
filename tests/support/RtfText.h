#pragma once

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace glimwick::testing {

struct ControlWord {
    std::size_t lettersEnd;  // where its name ends
    std::size_t end;         // where its parameter, if any, ends
};

// The control word whose backslash stands at rtf[at]: its letters, then an
// optional '-' and digits.
inline ControlWord controlWordAt(std::string_view rtf, std::size_t at) {
    std::size_t end = at + 1;
    while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[end])))
        ++end;
    const std::size_t lettersEnd = end;
    if (end < rtf.size() && rtf[end] == '-')
        ++end;
    while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[end])))
        ++end;
    return {lettersEnd, end};
}

// Reads back the text of an RTF document the way a reader sees it, for the
// control words our writer uses: \par as '\n', \line as U+2028, \tab as tab,
// \uN (with one fallback character skipped, \uc1) as the code unit N, \'hh
// as the byte hh (Latin-1), \\ \{ \} as themselves. Groups below the top
// level (font and colour tables, destinations) hold no text. Throws on
// anything it does not know, so that a stray control word fails a test.
inline std::u16string rtfText(std::string_view rtf) {
    std::u16string text;
    int depth = 0;
    int skipFallback = 0;
    auto put = [&](char16_t c) {
        if (skipFallback > 0) {
            --skipFallback;
        } else if (depth == 1) {
            text.push_back(c);
        }
    };
    for (std::size_t i = 0; i < rtf.size();) {
        const char c = rtf[i];
        if (c == '{' || c == '}') {
            depth += c == '{' ? 1 : -1;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            put(static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        if (i + 1 >= rtf.size())
            throw std::runtime_error("backslash at the end");
        const char next = rtf[i + 1];
        if (next == '\\' || next == '{' || next == '}') {
            put(static_cast<unsigned char>(next));
            i += 2;
            continue;
        }
        if (next == '\'') {
            put(static_cast<char16_t>(std::stoi(std::string(rtf.substr(i + 2, 2)), nullptr, 16)));
            i += 4;
            continue;
        }
        if (next == '*') {
            i += 2;
            continue;
        }
        const ControlWord span = controlWordAt(rtf, i);
        const std::string word(rtf.substr(i + 1, span.lettersEnd - i - 1));
        if (word.empty())
            throw std::runtime_error("unknown control symbol");
        const std::string number(rtf.substr(span.lettersEnd, span.end - span.lettersEnd));
        i = span.end;
        if (i < rtf.size() && rtf[i] == ' ')
            ++i;  // the delimiter
        if (depth != 1)
            continue;
        if (word == "par") {
            put(u'\n');
        } else if (word == "line") {
            put(u'\x2028');
        } else if (word == "tab") {
            put(u'\t');
        } else if (word == "u") {
            put(static_cast<char16_t>(std::stoi(number) & 0xFFFF));
            skipFallback = 1;
        } else if (word != "rtf" && word != "ansi" && word != "ansicpg" && word != "deff" &&
                   word != "uc" && word != "pard" && word != "plain" && word != "f" &&
                   word != "fs" && word != "b" && word != "i" && word != "ul" && word != "strike" &&
                   word != "cf") {
            throw std::runtime_error("unexpected control word \\" + word);
        }
    }
    if (depth != 0)
        throw std::runtime_error("unbalanced groups");
    return text;
}

// The control words of the document's own group, where the text and its
// format stand (not those of the font and colour tables), each with its
// parameter as one token: \b, \fs28, \cf1.
inline std::vector<std::string> rtfRunControlWords(std::string_view rtf) {
    std::vector<std::string> words;
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{' || c == '}') {
            depth += c == '{' ? 1 : -1;
        } else if (c == '\\' && i + 1 < rtf.size() &&
                   std::isalpha(static_cast<unsigned char>(rtf[i + 1]))) {
            const std::size_t end = controlWordAt(rtf, i).end;
            if (depth == 1)
                words.emplace_back(rtf.substr(i, end - i));
            i = end - 1;
        } else if (c == '\\') {
            ++i;  // a control symbol: \\ \{ \} \' \*
        }
    }
    return words;
}

}  // namespace glimwick::testing
