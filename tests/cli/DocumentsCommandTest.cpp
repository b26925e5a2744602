// glimwick-salvage -d: document recovery on the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/RtfWriter.h"
#include "support/Run.h"
#include "support/TempDir.h"
#include "support/ZipMaker.h"

namespace glimwick {
namespace {

using testing::commandLine;
using testing::run;
using testing::TempDir;
using testing::ZipEntry;
using testing::ZipMaker;

const std::string kProgram = GLIMWICK_SALVAGE;
// Two paragraphs in UTF-8: Latin letters with a digit and the euro sign, then a Greek word. The
// expected lines and byte counts below depend on this text.
const std::string kDocument =
    "<w:document><w:body><w:p><w:r><w:t>Caf\xc3\xa9 au lait, 3 \xe2\x82\xac</w:t></w:r></w:p>"
    "<w:p><w:r><w:t>\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1</w:t></w:r></w:p></w:body></"
    "w:document>";

std::string documentZip() {
    return ZipMaker({ZipEntry{"word/document.xml", kDocument}}).zip;
}

TEST(DocumentsCommand, RecoversTheTextAsUtf8InEachSet) {
    TempDir dir;
    const std::string file = dir.write("doc.docx", documentZip());
    struct Row {
        std::vector<std::string> options;
        std::string lines;
    };
    // The letters set drops the 3 and the euro sign but keeps the blank before each, so two blanks
    // follow "lait,". The Greek word stays whole.
    const Row rows[] = {
        {{"-d"}, "Caf\xc3\xa9 au lait, 3 \xe2\x82\xac\n\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1\n"},
        {{"--documents", "--letters"},
         "Caf\xc3\xa9 au lait,  \n\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1\n"},
        // Without -d, the byte filter as ever: nothing of the deflated text.
        {{}, ""},
    };
    for (const Row& row : rows) {
        const auto result = run(commandLine(kProgram, row.options, {file}));
        EXPECT_EQ(result.status, 0);
        if (!row.options.empty()) {
            EXPECT_EQ(result.out, row.lines);
        }
        EXPECT_EQ(result.err, "");
    }
}

TEST(DocumentsCommand, DamageIsNoFailureButAnUnreadableFileIs) {
    TempDir dir;
    const std::string zip = documentZip();
    // Half the bytes leave out the end of the zip, where its directory ends, so the entry has to
    // be read without it.
    const std::string cut = dir.write("cut.docx", zip.substr(0, zip.size() / 2));
    const auto damaged = run({kProgram, "-d", cut});
    EXPECT_EQ(damaged.status, 0);
    EXPECT_EQ(damaged.err, "");
    const std::string missing = dir.file("missing");
    // The missing file comes first, so the run has to go on after the failure: the cut file still
    // gives its text, and the status is still 1.
    const auto failed = run({kProgram, "-d", missing, cut});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, damaged.out);
    EXPECT_EQ(failed.err, "glimwick-salvage: " + missing + ": File not found\n");
}

TEST(DocumentsCommand, ListTellsEveryPartOnStandardError) {
    TempDir dir;
    const std::string zip = documentZip();
    const std::string whole = dir.write("doc.docx", zip);
    // Of these 60 bytes the entry's fixed header takes 30 and its name 17, which leaves the 13
    // bytes of data that the last expected line reports.
    const std::string cut = dir.write("cut.docx", zip.substr(0, 60));
    const auto listed = run({kProgram, "-d", "--list", whole, cut});
    EXPECT_EQ(listed.status, 0);
    // The list must not mix with the text: standard output is the same as without --list.
    EXPECT_EQ(listed.out, run({kProgram, "-d", whole, cut}).out);
    const std::string prefix = "glimwick-salvage: " + whole + ": ";
    // The entry starts at 0 and fills the zip up to directoryAt; the directory with its end record
    // takes the rest. This second build must give the same bytes as zip, or the offsets would not
    // fit.
    const std::string directoryAt =
        std::to_string(ZipMaker({ZipEntry{"word/document.xml", kDocument}}).directoryAt);
    const std::string directorySize = std::to_string(zip.size() - std::stoul(directoryAt));
    EXPECT_EQ(listed.err,
              prefix + "at 0: zip entry \"word/document.xml\": read " + directoryAt +
                  " bytes, made " + std::to_string(kDocument.size()) + " bytes, whole\n" + prefix +
                  "at " + directoryAt + ": zip directory: read " + directorySize +
                  " bytes, made 0 bytes, whole; 1 entries\n" + "glimwick-salvage: " + cut +
                  ": at 0: zip entry \"word/document.xml\": read 60 bytes, made 12 bytes, "
                  "damaged; damaged 13 bytes into its data, after 12 bytes made\n");
    // --list belongs to document recovery.
    EXPECT_EQ(run({kProgram, "--list", whole}).status, 2);
}

TEST(DocumentsCommand, RtfHoldsTheRecoveredCharacters) {
    TempDir dir;
    const std::string file = dir.write("doc.docx", documentZip());
    const std::string out = dir.file("out.rtf");
    const auto result = run({kProgram, "-d", "--rtf", out, file});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    struct StringSink : ByteSink {
        void write(std::string_view piece) override { bytes += piece; }
        std::string bytes;
    } sink;
    // The expected bytes come from RtfWriter itself, so this checks which characters arrive, not
    // the RTF syntax. The default format here has to match the program's.
    RtfWriter writer(sink, CharacterFormat{});
    writer.paragraph(u"Caf\u00e9 au lait, 3 \u20ac");
    writer.paragraph(u"\u0391\u03b8\u03ae\u03bd\u03b1");
    writer.finish();
    EXPECT_EQ(testing::readBytes(out), sink.bytes);
}

TEST(DocumentsCommand, ProgressShowsNothingOffATerminal) {
    TempDir dir;
    const std::string file = dir.write("doc.docx", documentZip());
    // First document recovery, then the byte filter, which takes no option. The type spelled out
    // on the first element lets {} stand for an empty vector.
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"-d"}, {}}) {
        // The two command lines differ only in --progress, and standard error is captured here, so
        // neither stream may change.
        std::vector<std::string> argv = {kProgram, "--progress"};
        argv.insert(argv.end(), mode.begin(), mode.end());
        argv.push_back(file);
        std::vector<std::string> plain = {kProgram};
        plain.insert(plain.end(), mode.begin(), mode.end());
        plain.push_back(file);
        const auto result = run(argv);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, run(plain).out);
    }
}

}  // namespace
}  // namespace glimwick
