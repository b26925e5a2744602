#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/Run.h"
#include "support/TempDir.h"

// LibreOffice headless as an independent reader of the RTF we save: it
// converts each file to flat ODF, whose paragraphs and styles are read here.

namespace glimwick::testing {

// The program's path on PATH, empty when it is not installed.
inline std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Converts files to flat ODF in dir/out, named as each file with .fodt, with
// a profile of its own in dir so that nothing of the user's is read or kept.
inline RunResult convertToFlatOdf(const std::string& soffice, const TempDir& dir,
                                  const std::vector<std::string>& files) {
    std::vector<std::string> argv = {
        soffice,        "-env:UserInstallation=file://" + dir.file("profile"),
        "--headless",   "--convert-to",
        "fodt",         "--outdir",
        dir.file("out")};
    argv.insert(argv.end(), files.begin(), files.end());
    return run(argv);
}

// LibreOffice's flat ODF: one <text:p> a line, blanks as <text:s/>, the
// format in automatic styles, the face in the font declarations.
struct OdfDocument {
    std::vector<std::string> paragraphs;  // the text, UTF-8
    std::vector<std::vector<std::string>> styles;
    std::map<std::string, std::string> properties;  // style -> text properties
    std::map<std::string, std::string> faces;       // font name -> family
};

inline std::string decodeXml(std::string text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : kEntities) {
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) {
            text.replace(at, std::strlen(entity), character);
        }
    }
    return text;
}

// A paragraph's text: blanks, tabs and line breaks (as U+2028) restored.
inline std::string paragraphText(const std::string& xml) {
    static const std::regex kMarkup(
        R"re(<text:s text:c="(\d+)"/>|<text:s/>|<text:tab/>|<text:line-break/>|<[^>]*>)re");
    std::string text;
    std::size_t at = 0;
    for (std::sregex_iterator m(xml.begin(), xml.end(), kMarkup), end; m != end; ++m) {
        text += decodeXml(xml.substr(at, m->position() - at));
        at = m->position() + m->length();
        const std::string tag = m->str();
        if (tag.rfind("<text:s ", 0) == 0)
            text += std::string(std::stoi((*m)[1]), ' ');
        if (tag == "<text:s/>")
            text += ' ';
        if (tag == "<text:tab/>")
            text += '\t';
        if (tag == "<text:line-break/>")
            text += "\u2028";
    }
    return text + decodeXml(xml.substr(at));
}

inline OdfDocument readOdf(const std::string& fodt) {
    OdfDocument odf;
    static const std::regex kStyle(
        R"re(<style:style style:name="([^"]+)"[^>]*>\s*<style:text-properties ([^>]*)/>)re");
    for (std::sregex_iterator m(fodt.begin(), fodt.end(), kStyle), end; m != end; ++m) {
        odf.properties[(*m)[1]] = (*m)[2];
    }
    static const std::regex kFace(
        R"re(<style:font-face style:name="([^"]+)" svg:font-family="([^"]+)")re");
    for (std::sregex_iterator m(fodt.begin(), fodt.end(), kFace), end; m != end; ++m) {
        odf.faces[(*m)[1]] = decodeXml((*m)[2]);
    }
    const std::string body = fodt.substr(fodt.find("<office:text"));
    static const std::regex kParagraph(R"re(<text:p ([^>]*?)(/>|>(.*?)</text:p>))re");
    static const std::regex kStyleName(R"re(text:style-name="([^"]+)")re");
    for (std::sregex_iterator m(body.begin(), body.end(), kParagraph), end; m != end; ++m) {
        odf.paragraphs.push_back(paragraphText((*m)[3]));
        const std::string markup = m->str();
        std::vector<std::string> names;
        for (std::sregex_iterator n(markup.begin(), markup.end(), kStyleName), none; n != none;
             ++n) {
            if ((*n)[1] != "Standard")
                names.push_back((*n)[1]);
        }
        odf.styles.push_back(names);
    }
    return odf;
}

}  // namespace glimwick::testing
