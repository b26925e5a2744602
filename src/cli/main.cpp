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

// Exit status for a bad command line, distinct from the 1 that a failed salvage returns.
constexpr int kUsageError = 2;

struct Options {
    bool letters = false;
    bool documents = false;
    bool list = false;
    bool progress = false;
    // Set only when --rtf was given; main chooses the output by it.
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
        "or with --rtf as an RTF document to a file. With --documents, recovers the text of\n"
        "the documents a file holds (zip-based office documents and e-books, PDF, RTF,\n"
        "Word 97, UTF-16 text...), damaged or not, as UTF-8 lines.",
        std::string(glimwick::cli::kProgram)};
    // CLI11 keeps references to options and rtfOut and fills them during app.parse, so both must
    // still exist at that call.
    Options options;
    std::string rtfOut;
    app.add_flag("-l,--letters", options.letters,
                 "keep only a-z, A-Z, period, comma and space (default: every printable ASCII "
                 "character)");
    app.add_flag("-d,--documents", options.documents,
                 "recover the text of the documents the files hold, however damaged: zip "
                 "entries, gzip and zlib streams, PDF, RTF, Word 97, UTF-16 and XML text, at "
                 "any offset; the bytes nothing claims give their runs of printable characters");
    auto* list = app.add_flag("--list", options.list,
                              "with --documents: a line on standard error for every part found "
                              "(offset, kind, name, bytes read and made, whole or damaged and "
                              "where, where decoding resumed and what it skipped)");
    app.add_flag("--progress", options.progress,
                 "show the bytes read and the rate on standard error while reading, when it is "
                 "a terminal");
    app.add_option("--rtf", rtfOut,
                   "write the lines to OUT as the RTF document the window saves; an existing OUT "
                   "is changed only when every input was read")
        ->option_text("OUT");
    app.add_option("FILE", options.files, "files to read; - or none reads standard input");
    app.set_version_flag("--version", std::string(glimwick::cli::kProgram) + " 1.0");
    // Makes --list without --documents a usage error. The name is looked up at once, so
    // --documents must already have been added.
    list->needs("--documents");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version arrive here as exceptions too: exit prints their text and returns 0.
        // Any other code CLI11 gives is folded into the one usage status.
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsageError;
    }
    // The count tells whether the option was given at all, which the string alone could not show.
    if (app.count("--rtf") > 0)
        options.rtfOut = rtfOut;
    // With no names the list becomes a single "-", which openInput reads as standard input, so the
    // salvage functions get at least one input.
    if (options.files.empty())
        options.files.push_back("-");
    return options;
}

}  // namespace

// Parses the command line, copies the options into a SalvageMode and hands the files to one of the
// two outputs, whose result becomes the exit status.
int main(int argc, char** argv) {
    const auto parsed = parse(argc, argv);
    // The pointer is null unless parse already settled the exit status, so the std::get below
    // finds Options and cannot throw.
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const Options& options = std::get<Options>(parsed);

    glimwick::cli::SalvageMode mode;
    mode.set = options.letters ? glimwick::ImportSet::LetterSet : glimwick::ImportSet::PrintableSet;
    mode.documents = options.documents;
    // Can be true only together with documents, since parse rejects --list alone.
    mode.list = options.list;
    mode.progress = options.progress;
    // The two routes treat a failed input differently: an RTF file is then not written, while
    // standard output still gets the lines that could be read.
    if (options.rtfOut)
        return glimwick::cli::salvageToRtf(*options.rtfOut, options.files, mode);
    return glimwick::cli::salvageToStandardOutput(options.files, mode);
}
