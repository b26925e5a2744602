// glimwick-salvage: the import of the window for the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "cli/OutputBuffer.h"
#include "platform/core/Failure.h"
#include "platform/core/FileReader.h"
#include "salvage/SalvageFilter.h"

namespace {

using glimwick::FileReader;

constexpr const char* kProgram = "glimwick-salvage";
constexpr int kUsageError = 2;

FileReader openInput(const std::string& name) {
    return name == "-" ? FileReader::standardInput() : FileReader::open(name);
}

void salvageInto(glimwick::OutputBuffer& out, const std::string& name, glimwick::ImportSet set) {
    FileReader reader = openInput(name);
    glimwick::SalvageFilter filter(set, [&out](std::string_view line) { out.appendLine(line); });
    reader.readBlocks([&filter](std::string_view block) { filter.Feed(block); });
    filter.Finish();
    reader.close();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Salvages readable text from any file: keeps the printable ASCII characters (or,\n"
        "with --letters, only letters, period, comma and space), breaks lines at each\n"
        "carriage return and after 1025 characters, and writes the lines to standard output.",
        kProgram};
    bool letters = false;
    std::vector<std::string> files;
    app.add_flag("-l,--letters", letters,
                 "keep only a-z, A-Z, period, comma and space (default: every printable ASCII "
                 "character)");
    app.add_option("FILE", files, "files to read; - or none reads standard input");
    app.set_version_flag("--version", std::string(kProgram) + " 1.0");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsageError;
    }
    if (files.empty()) files.push_back("-");

    const auto set = letters ? glimwick::ImportSet::LetterSet : glimwick::ImportSet::PrintableSet;
    glimwick::OutputBuffer out(STDOUT_FILENO);
    int status = 0;
    try {
        for (const auto& name : files) {
            try {
                salvageInto(out, name, set);
            } catch (const glimwick::Failure& failure) {
                out.flush();
                std::fprintf(stderr, "%s: %s: %s\n", kProgram, name.c_str(), failure.what());
                status = 1;
            }
        }
        out.flush();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "%s: write error: %s\n", kProgram, error.code().message().c_str());
        return 1;
    }
    return status;
}
