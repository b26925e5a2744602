// glimwick-salvage: the import of the window for the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/OutputBuffer.h"
#include "platform/core/Failure.h"
#include "platform/core/RtfFile.h"
#include "platform/core/SalvageFile.h"

namespace {

using glimwick::FileReader;
using glimwick::ImportSet;
using LineReceiver = std::function<void(std::string_view line)>;

constexpr const char* kProgram = "glimwick-salvage";
constexpr int kUsageError = 2;

// A failure of the output file, kept apart from the failures of the inputs.
struct OutputFailure {
    std::string text;
};

void report(const std::string& name, const char* text) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, name.c_str(), text);
}

FileReader openInput(const std::string& name) {
    return name == "-" ? FileReader::standardInput() : FileReader::open(name);
}

void salvageInto(const LineReceiver& receiver, const std::string& name, ImportSet set) {
    FileReader reader = openInput(name);
    glimwick::salvageFile(reader, set, receiver);
    reader.close();
}

// Salvages every input in turn; one that fails is reported (after
// beforeReport) and the others still run. True when all were read.
bool salvageAll(const std::vector<std::string>& files, ImportSet set, const LineReceiver& receiver,
                const std::function<void()>& beforeReport) {
    bool allRead = true;
    for (const auto& name : files) {
        try {
            salvageInto(receiver, name, set);
        } catch (const glimwick::Failure& failure) {
            beforeReport();
            report(name, failure.what());
            allRead = false;
        }
    }
    return allRead;
}

int salvageToStandardOutput(const std::vector<std::string>& files, ImportSet set) {
    glimwick::OutputBuffer out(STDOUT_FILENO);
    try {
        const bool allRead = salvageAll(
            files, set, [&out](std::string_view line) { out.appendLine(line); },
            [&out] { out.flush(); });
        out.flush();
        return allRead ? 0 : 1;
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "%s: write error: %s\n", kProgram, error.code().message().c_str());
        return 1;
    }
}

// The document the window would save after importing the same inputs, in
// its start-up format. OUT is replaced only when every input was read.
int salvageToRtf(const std::string& outName, const std::vector<std::string>& files, ImportSet set) {
    try {
        glimwick::RtfFile file(outName, glimwick::CharacterFormat{});
        std::u16string wide;
        const auto toRtf = [&](std::string_view line) {
            // The salvaged characters are all ASCII.
            wide.assign(line.size(), u'\0');
            for (std::size_t i = 0; i < line.size(); ++i) {
                wide[i] = static_cast<unsigned char>(line[i]);
            }
            try {
                file.paragraph(wide);
            } catch (const glimwick::Failure& failure) {
                throw OutputFailure{failure.what()};
            }
        };
        if (!salvageAll(files, set, toRtf, [] {})) {
            report(outName, "not written: an input could not be read");
            return 1;
        }
        file.finish();
        return 0;
    } catch (const glimwick::Failure& failure) {
        report(outName, failure.what());
    } catch (const OutputFailure& failure) {
        report(outName, failure.text.c_str());
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Salvages readable text from any file: keeps the printable ASCII characters (or,\n"
        "with --letters, only letters, period, comma and space), breaks lines at each\n"
        "carriage return and after 1025 characters, and writes the lines to standard output,\n"
        "or with --rtf as an RTF document to a file.",
        kProgram};
    bool letters = false;
    std::string rtfOut;
    std::vector<std::string> files;
    app.add_flag("-l,--letters", letters,
                 "keep only a-z, A-Z, period, comma and space (default: every printable ASCII "
                 "character)");
    app.add_option("--rtf", rtfOut,
                   "write the lines to OUT as the RTF document the window saves, replacing OUT "
                   "only when every input was read")
        ->option_text("OUT");
    app.add_option("FILE", files, "files to read; - or none reads standard input");
    app.set_version_flag("--version", std::string(kProgram) + " 1.0");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsageError;
    }
    if (files.empty())
        files.push_back("-");

    const auto set = letters ? ImportSet::LetterSet : ImportSet::PrintableSet;
    if (app.count("--rtf") > 0)
        return salvageToRtf(rtfOut, files, set);
    return salvageToStandardOutput(files, set);
}
