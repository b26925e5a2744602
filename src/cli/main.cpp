// glimwick-salvage: the import of the window for the command line.
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/Report.h"
#include "cli/RtfOutput.h"
#include "cli/TextOutput.h"

namespace {

constexpr int kUsageError = 2;

struct Options {
    bool letters = false;
    std::optional<std::string> rtfOut;
    std::vector<std::string> files;
};

// The options, or the exit status when there is nothing more to do (help,
// version, a usage error).
std::variant<Options, int> parse(int argc, char** argv) {
    CLI::App app{
        "Salvages readable text from any file: keeps the printable ASCII characters (or,\n"
        "with --letters, only letters, period, comma and space), breaks lines at each\n"
        "carriage return and after 1025 characters, and writes the lines to standard output,\n"
        "or with --rtf as an RTF document to a file.",
        std::string(glimwick::cli::kProgram)};
    Options options;
    std::string rtfOut;
    app.add_flag("-l,--letters", options.letters,
                 "keep only a-z, A-Z, period, comma and space (default: every printable ASCII "
                 "character)");
    app.add_option("--rtf", rtfOut,
                   "write the lines to OUT as the RTF document the window saves; an existing OUT "
                   "is changed only when every input was read")
        ->option_text("OUT");
    app.add_option("FILE", options.files, "files to read; - or none reads standard input");
    app.set_version_flag("--version", std::string(glimwick::cli::kProgram) + " 1.0");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsageError;
    }
    if (app.count("--rtf") > 0)
        options.rtfOut = rtfOut;
    if (options.files.empty())
        options.files.push_back("-");
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parse(argc, argv);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const Options& options = std::get<Options>(parsed);

    const auto set =
        options.letters ? glimwick::ImportSet::LetterSet : glimwick::ImportSet::PrintableSet;
    if (options.rtfOut)
        return glimwick::cli::salvageToRtf(*options.rtfOut, options.files, set);
    return glimwick::cli::salvageToStandardOutput(options.files, set);
}
