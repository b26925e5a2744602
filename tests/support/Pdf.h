#pragma once

#include <string>
#include <vector>

#include "support/Run.h"

// What poppler's tools read from a PDF file.
namespace glimwick::testing::pdf {

// The text, pages ended by form feeds.
inline std::string text(const std::string& path) {
    return run({"/usr/bin/pdftotext", path, "-"}).out;
}

inline std::vector<std::string> pages(const std::string& path) {
    std::vector<std::string> pages;
    const std::string all = text(path);
    std::size_t start = 0;
    for (std::size_t end; (end = all.find('\f', start)) != std::string::npos; start = end + 1)
        pages.push_back(all.substr(start, end - start));
    return pages;
}

// The value of one line of pdfinfo's report, such as "Pages" or "Page size".
inline std::string info(const std::string& path, const std::string& key) {
    const std::string report = run({"/usr/bin/pdfinfo", path}).out;
    const std::size_t at = report.find(key + ":");
    if (at == std::string::npos)
        return {};
    const std::size_t value = report.find_first_not_of(' ', at + key.size() + 1);
    return report.substr(value, report.find('\n', value) - value);
}

inline std::string fonts(const std::string& path) {
    return run({"/usr/bin/pdffonts", path}).out;
}

struct WordBox {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::string word;
};

// Every word with its box in points from the top left of its page.
inline std::vector<WordBox> words(const std::string& path) {
    const std::string html = run({"/usr/bin/pdftotext", "-bbox", path, "-"}).out;
    std::vector<WordBox> words;
    auto number = [&](std::size_t from, const char* name) {
        const std::size_t at = html.find(name, from) + std::char_traits<char>::length(name);
        return std::stod(html.substr(at, html.find('"', at) - at));
    };
    for (std::size_t at = 0; (at = html.find("<word ", at)) != std::string::npos;) {
        WordBox box{number(at, "xMin=\""),
                    number(at, "yMin=\""),
                    number(at, "xMax=\""),
                    number(at, "yMax=\""),
                    {}};
        const std::size_t start = html.find('>', at) + 1;
        box.word = html.substr(start, html.find("</word>", start) - start);
        words.push_back(box);
        at = start;
    }
    return words;
}

}  // namespace glimwick::testing::pdf
