#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/DecoderFeed.h"
#include "recovery/LineBuilder.h"
#include "recovery/pdf/PdfDecoder.h"

// Builds small PDFs for the tests and runs the decoder over them.
namespace glimwick::recovery::testing {

inline std::string zlibDeflate(std::string_view data, int level = 9) {
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), level);
    out.resize(size);
    return out;
}

// Objects numbered from 1 in the order added; streams deflated unless told
// otherwise. build() writes the header, the objects, a cross-reference
// table, the trailer and %%EOF.
class PdfBuilder {
public:
    int add(const std::string& body) {
        objects_.push_back(body);
        return int(objects_.size());
    }
    // dict: the stream dictionary's entries, without /Length and /Filter.
    int addStream(const std::string& dict, const std::string& data, bool deflate = true) {
        const std::string bytes = deflate ? zlibDeflate(data) : data;
        std::string body = "<<" + dict + " /Length " + std::to_string(bytes.size()) +
                           (deflate ? " /Filter /FlateDecode" : "") + ">>\nstream\n" + bytes +
                           "\nendstream";
        return add(body);
    }
    // Reserves a number for an object added later with set().
    int reserve() { return add("null"); }
    void set(int number, const std::string& body) { objects_[std::size_t(number - 1)] = body; }
    void setStream(int number, const std::string& dict, const std::string& data) {
        const std::string bytes = zlibDeflate(data);
        set(number, "<<" + dict + " /Length " + std::to_string(bytes.size()) +
                        " /Filter /FlateDecode>>\nstream\n" + bytes + "\nendstream");
    }

    std::string build(int root = 0) const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        for (const std::size_t offset : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            out += line;
        }
        out += "trailer\n<</Size " + std::to_string(objects_.size() + 1) +
               (root ? " /Root " + std::to_string(root) + " 0 R" : "") + ">>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> objects_;
};

// A font subset as LibreOffice writes one: codes 1, 2, 3... given to the
// characters in the order the text first uses them.
class SubsetFont {
public:
    std::string show(const std::u32string& line) {
        std::string hex = "<";
        for (const char32_t c : line) {
            auto [it, added] = codes_.try_emplace(c, int(codes_.size()) + 1);
            char code[3];
            std::snprintf(code, sizeof code, "%02X", it->second);
            hex += code;
        }
        return hex + ">";
    }
    std::string toUnicode() const {
        std::string map =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n" +
            std::to_string(codes_.size()) + " beginbfchar\n";
        for (const auto& [c, code] : codes_) {
            char line[32];
            std::snprintf(line, sizeof line, "<%02X> <%04X>\n", code, unsigned(c));
            map += line;
        }
        return map + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n";
    }

private:
    std::map<char32_t, int> codes_;
};

// A page tree of one page showing content with the fonts given (name ->
// font object number); returns the whole file.
inline std::string onePage(PdfBuilder& pdf, const std::string& content,
                           const std::map<std::string, int>& fonts) {
    std::string fontDict = "<<";
    for (const auto& [name, number] : fonts)
        fontDict += "/" + name + " " + std::to_string(number) + " 0 R ";
    fontDict += ">>";
    const int contents = pdf.addStream("", content);
    const int pages = pdf.reserve();
    const int page =
        pdf.add("<</Type/Page/Parent " + std::to_string(pages) + " 0 R/Contents " +
                std::to_string(contents) + " 0 R/Resources <</Font " + fontDict + ">>>>");
    pdf.set(pages, "<</Type/Pages/Kids[" + std::to_string(page) + " 0 R]/Count 1>>");
    const int catalog = pdf.add("<</Type/Catalog/Pages " + std::to_string(pages) + " 0 R>>");
    return pdf.build(catalog);
}

struct Decoded : test::Decoded {
    std::string text() const {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }
};

// Feeds bytes in pieces of chunk bytes until the decoder stops taking them.
inline Decoded decodePdf(std::string_view bytes, std::size_t chunk = 1 << 16,
                         const PdfLimits& limits = {}) {
    return {test::decodeInPieces(
        bytes, chunk, [&](test::Collector& out) { return makePdfDecoder(out, &out, 0, limits); })};
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The words of 3 letters or more of text (UTF-8), ASCII letters in lower
// case, with their counts.
inline std::map<std::string, int> wordsOf(const std::string& text) {
    std::map<std::string, int> words;
    std::string word;
    std::size_t letters = 0;
    auto end = [&] {
        if (letters >= 3)
            ++words[word];
        word.clear();
        letters = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = nextUtf8(text, i);
        const std::size_t n = i - start;
        if (isWordCharacter(c) && !(c >= '0' && c <= '9')) {
            word += text.substr(start, n);
            ++letters;
            if (n == 1 && c >= 'A' && c <= 'Z')
                word.back() = char(c + 32);
        } else {
            end();
        }
    }
    end();
    return words;
}

// Words of got beyond those of expected (as multisets): wrong or invented words.
inline std::vector<std::string> extraWords(const std::string& got, const std::string& expected) {
    std::map<std::string, int> have = wordsOf(got), want = wordsOf(expected);
    std::vector<std::string> extra;
    for (const auto& [word, n] : have) {
        if (n > want[word])
            extra.push_back(word);
    }
    return extra;
}

// The share of expected's words that got holds (as multisets).
inline double recall(const std::string& got, const std::string& expected) {
    std::map<std::string, int> have = wordsOf(got), want = wordsOf(expected);
    int total = 0, found = 0;
    for (const auto& [word, n] : want) {
        total += n;
        found += std::min(n, have[word]);
    }
    return total ? double(found) / total : 1.0;
}

}  // namespace glimwick::recovery::testing
