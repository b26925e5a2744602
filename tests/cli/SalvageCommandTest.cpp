/*
 * Runs the glimwick-salvage program as a child process and checks what a caller can see of it:
 * exit status, standard output, standard error and the files left behind. Ordinary tests go
 * through run(), which feeds standard input and collects both streams; those that need their own
 * descriptor or a signal use Started, close their copies of the descriptors and then wait().
 * Expected RTF comes from windowRtf(), which drives RtfWriter in this process. Counts of directory
 * entries show whether a temporary stayed behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/core/RtfWriter.h"
#include "platform/core/SalvageFile.h"
#include "support/Run.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

namespace glimwick {
namespace {

using testing::commandLine;
using testing::readBytes;
using testing::run;
using testing::Started;
using testing::TempDir;
using namespace std::chrono_literals;

const std::string kProgram = GLIMWICK_SALVAGE;
// The bytes put the line rules side by side: CR ends a line, while LF, control bytes and the tab
// are dropped without a gap, so "tab\there" becomes "tabhere". Two CRs in a row give an empty
// line, and the LF after the last CR starts no line of its own.
const std::string kSample = std::string("Hello, World 123!\r\n\x01\x02tab\there\r\r\n\xFF", 32);

TEST(SalvageCommand, WritesTheLinesOfEachSet) {
    TempDir dir;
    const std::string file = dir.write("sample.bin", kSample);
    struct Row {
        std::vector<std::string> options;
        std::string lines;
    };
    // The default set keeps digits and punctuation. The letter set loses "123!" but keeps the
    // comma and the spaces, which is why its first line ends in a blank.
    const Row rows[] = {
        {{}, "Hello, World 123!\ntabhere\n\n"},
        {{"--letters"}, "Hello, World \ntabhere\n\n"},
        {{"-l"}, "Hello, World \ntabhere\n\n"},
    };
    for (const Row& row : rows) {
        const auto result = run(commandLine(kProgram, row.options, {file}));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, row.lines);
        EXPECT_EQ(result.err, "");
    }
}

// Text after the last CR still counts as a line, so "piped\rtext" gives two. In the second run "-"
// stands between two mentions of one file, which shows that inputs are taken in argument order.
TEST(SalvageCommand, ReadsStandardInputWithoutFilesOrForDash) {
    TempDir dir;
    const std::string file = dir.write("a", "file\r");
    EXPECT_EQ(run({kProgram}, "piped\rtext").out, "piped\ntext\n");
    EXPECT_EQ(run({kProgram, file, "-", file}, "middle").out, "file\nmiddle\nfile\n");
}

// The readable file lies between two failing ones: its line still comes out, yet the status is 1.
// A missing folder gets a different text from a missing file.
TEST(SalvageCommand, FailedFileIsReportedAndTheOthersStillRun) {
    TempDir dir;
    const std::string good = dir.write("good", "kept\r");
    const std::string missing = dir.file("missing");
    const auto result = run({kProgram, missing, good, dir.file("gone/x")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "kept\n");
    EXPECT_EQ(result.err, "glimwick-salvage: " + missing + ": File not found\n" +
                              "glimwick-salvage: " + dir.file("gone/x") + ": Invalid filename\n");
}

// The RTF the window saves in its start-up format after importing these lines.
std::string windowRtf(const std::vector<std::u16string>& lines) {
    struct StringSink : ByteSink {
        void write(std::string_view piece) override { bytes += piece; }
        std::string bytes;
    } sink;
    RtfWriter writer(sink, CharacterFormat{});
    for (const auto& line : lines)
        writer.paragraph(line);
    // Comes before bytes is read, so that what the writer adds at the end is in the expected text,
    // even for no lines at all.
    writer.finish();
    return sink.bytes;
}

TEST(SalvageCommand, RtfOptionWritesTheDocumentTheWindowSaves) {
    TempDir dir;
    const std::string file = dir.write("sample.bin", kSample);
    const std::string braces = dir.write("braces.bin", "{\\par}\r");
    const std::string out = dir.write("out.rtf", "old");
    // "piped" has no CR, and yet the input after it starts on a new line: the end of an input ends
    // its last line. The braces and the backslash of that next input are plain text, not markup.
    const auto result = run({kProgram, "--rtf", out, file, "-", braces}, "piped");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testing::readBytes(out),
              windowRtf({u"Hello, World 123!", u"tabhere", u"", u"piped", u"{\\par}"}));

    EXPECT_EQ(run({kProgram, "-l", "--rtf", out}, "").status, 0);
    EXPECT_EQ(testing::readBytes(out), windowRtf({}));
}

TEST(SalvageCommand, RtfOutputIsLeftAloneOnEveryFailure) {
    TempDir dir;
    const std::string good = dir.write("good", "kept\r");
    const std::string readOnly = dir.write("read-only.rtf", "old");
    ::chmod(readOnly.c_str(), 0444);
    const std::string existing = dir.write("existing.rtf", "old");
    const std::string missingFolder = dir.file("gone/out.rtf");
    struct Row {
        std::string out;
        std::string input;
        std::string err;
    };
    // The loop puts the program name before err and a newline after it. The last row expects two
    // messages, so it spells out the newline and the second name itself.
    const Row rows[] = {
        {missingFolder, good, missingFolder + ": Cannot create file " + missingFolder},
        {readOnly, good, readOnly + ": Cannot create file " + readOnly},
        {existing, dir.file("missing"),
         dir.file("missing") + ": File not found\nglimwick-salvage: " + existing +
             ": not written: an input could not be read"},
    };
    for (const Row& row : rows) {
        const auto result = run({kProgram, "--rtf", row.out, row.input});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "glimwick-salvage: " + row.err + "\n");
    }
    EXPECT_EQ(testing::readBytes(readOnly), "old");
    EXPECT_EQ(testing::readBytes(existing), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// A name beyond ASCII is read, and reported, as it is.
TEST(SalvageCommand, NamesBeyondAsciiAreReportedAsTheyAre) {
    TempDir dir;
    // Split in two because a hex escape takes in as many hex digits as follow: in one piece, \x9f
    // and the letter e would be read as the single escape \x9fe, which does not fit a char.
    const std::string name =
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac \xce\xa9";
    const std::string good = dir.write(name + ".doc", "kept\r");
    const std::string missing = dir.file(name + "-missing.doc");
    const auto result = run({kProgram, good, missing});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "kept\n");
    EXPECT_EQ(result.err, "glimwick-salvage: " + missing + ": File not found\n");

    const std::string out = dir.file(name + "/" + name + ".rtf");
    const auto rtf = run({kProgram, "--rtf", out, good});
    EXPECT_EQ(rtf.status, 1);
    EXPECT_EQ(rtf.err, "glimwick-salvage: " + out + ": Cannot create file " + out + "\n");
}

TEST(SalvageCommand, FifoInputWaitsForItsWriter) {
    TempDir dir;
    const std::string fifo = dir.file("p");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The delay lets the program reach the FIFO first, while no writer is there. Taking that state
    // for the end of input would give empty output and leave this thread blocked in opening the
    // FIFO.
    std::thread writer([&] {
        std::this_thread::sleep_for(300ms);
        std::ofstream(fifo) << "data\r";
    });
    const auto result = run({kProgram, fifo});
    // Should the program not have waited, the writer still waits for a reader.
    const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // release is closed after the join, not before: a writer let through by it still has to write,
    // and writing to a FIFO without a reader raises SIGPIPE, which would end the whole test
    // process.
    writer.join();
    ::close(release);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "data\n");
}

// Large blocks, the same lines as the window's 2048-byte reads.
TEST(SalvageCommand, LinesAreTheWindowsWhateverTheBlockSize) {
    TempDir dir;
    std::mt19937 random(7);
    std::string bytes(3 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Long printable runs cross every block boundary; CRs cut some.
        const unsigned r = random();
        // Stretches of 4000 bytes in a cycle of three: bytes 0 to 3999 take arbitrary values, 4000
        // to 11999 are lower-case letters with a CR about once in 97 bytes, and 12000 starts over.
        bytes[i] = (i / 4000) % 3 == 0 ? char(r) : r % 97 == 0 ? '\r' : char('a' + r % 26);
    }
    const std::string file = dir.write("sample.bin", bytes);
    for (const auto set : {ImportSet::PrintableSet, ImportSet::LetterSet}) {
        std::string windowLines;
        FileReader reader = FileReader::open(file);
        salvageFile(reader, set, [&](std::string_view line) {
            windowLines += line;
            windowLines += '\n';
        });
        const auto result = run({kProgram, set == ImportSet::LetterSet ? "--letters" : "--", file});
        EXPECT_EQ(result.status, 0);
        // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both texts, megabytes
        // of them, on a difference.
        EXPECT_TRUE(result.out == windowLines) << "the lines differ";
    }
}

TEST(SalvageCommand, EveryFailureIsReportedWhenTheOutputFails) {
    TempDir dir;
    const std::string ok = dir.write("ok", "a line\r");
    const std::string missing = dir.file("missing");
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // Opening /dev/full succeeds but writing to it fails with ENOSPC. The first and the last input
    // both have lines to write, yet one write error is expected, and the missing file between them
    // is still reported after it.
    Started program({kProgram, ok, missing, ok}, 0, full);
    ::close(full);
    const int status = program.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(program.err(),
              "glimwick-salvage: write error: No space left on device\n"
              "glimwick-salvage: " +
                  missing + ": File not found\n");
}

// What --rtf writes to a descriptor: the stream of that descriptor, after
// what is already there, never a new file in the place of the one behind it.
TEST(SalvageCommand, RtfToStandardOutputJoinsWhatItWritesTo) {
    TempDir dir;
    const std::string input = dir.write("in", "hello\rworld\r");
    const std::string rtf = windowRtf({u"hello", u"world"});
    for (const std::string name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        SCOPED_TRACE(name);
        const std::string log = dir.write("app.log", "log line\n");
        const auto mode = std::filesystem::status(log).permissions();
        struct stat before {};
        ::stat(log.c_str(), &before);
        // O_APPEND puts the writes at the end of the file. Without it the descriptor would start
        // at offset 0 and the document would cover "log line".
        const int out = ::open(log.c_str(), O_WRONLY | O_APPEND);
        Started program({kProgram, "--rtf", name, input}, 0, out);
        ::close(out);
        EXPECT_EQ(program.wait(), 0) << program.err();
        struct stat after {};
        ::stat(log.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(std::filesystem::status(log).permissions(), mode);
        EXPECT_EQ(readBytes(log), "log line\n" + rtf);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

        // A pipe, as run() gives.
        const auto piped = run({kProgram, "--rtf", name, input});
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, rtf);
    }
}

TEST(SalvageCommand, RtfToAFifoStreamsToItsReader) {
    TempDir dir;
    const std::string input = dir.write("in", "through\rthe fifo");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readBytes(fifo); });
    const auto result = run({kProgram, "--rtf", fifo, input});
    // Should the program not have opened it, the reader still waits for a
    // writer: one that comes and goes lets it end.
    if (const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); release >= 0)
        ::close(release);
    // On the ordinary path the open above fails, as a nonblocking open for writing does when a
    // FIFO has no reader. The join has to come before received is looked at, since the thread
    // fills it.
    reader.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(received, windowRtf({u"through", u"the fifo"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Hard links stay links, through the measured pass from a named file and
// from standard input alike.
TEST(SalvageCommand, RtfRewritesInPlaceWhatARenameWouldChange) {
    TempDir dir;
    const std::string input = dir.write("in", "new\rtext\r");
    const std::string out = dir.write("out.rtf", "old");
    const std::string other = dir.file("other-name.rtf");
    // Both names now lead to one inode. Renaming a temporary over out would leave other-name.rtf
    // with the old text, which the second readBytes() check below would show.
    ASSERT_EQ(::link(out.c_str(), other.c_str()), 0);
    const std::string rtf = windowRtf({u"new", u"text"});
    for (const auto& argv : std::vector<std::vector<std::string>>{{kProgram, "--rtf", out, input},
                                                                  {kProgram, "--rtf", out, "-"}}) {
        // Truncates and refills the same inode, so the link survives between the passes. The
        // unnamed stream is closed at the end of this statement, before the program runs.
        std::ofstream(out) << "old";
        const auto result = run(argv, "new\rtext\r");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readBytes(out), rtf);
        EXPECT_EQ(readBytes(other), rtf);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// No room for a second copy: a smaller text is written over the old one;
// from an input that cannot be read twice, the save is refused unharmed.
TEST(SalvageCommand, RtfOnANearlyFullDisk) {
    TempDir dir;
    const testing::SmallDisk disk(dir.file("small"), "256k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.error();
    std::string text;
    std::vector<std::u16string> lines;
    // 1000 lines of 99 letters and a CR make 100,000 bytes: too much to stand on the disk beside
    // the old 200 KiB but, with the markup, still less than those.
    for (int i = 0; i < 1000; ++i) {
        text += std::string(99, 'a' + i % 26) + '\r';
        lines.emplace_back(99, char16_t(u'a' + i % 26));
    }
    const std::string input = dir.write("in", text);
    const std::string old(200 * 1024, 'o');
    const std::string out = disk.file("out.rtf");

    std::ofstream(out) << old;
    // 60 KiB of text against at most 56 KiB free, 256 less 200, so no second copy fits, even
    // before the markup is counted.
    const auto fromStdin = run({kProgram, "--rtf", out, "-"}, text.substr(0, 60 * 1024));
    EXPECT_EQ(fromStdin.status, 1);
    EXPECT_EQ(fromStdin.err, "glimwick-salvage: " + out + ": Failed to Save Stream\n");
    EXPECT_EQ(readBytes(out), old);

    const auto fromFile = run({kProgram, "--rtf", out, input});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_TRUE(readBytes(out) == windowRtf(lines));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("small")), {}), 1);
}

// A disk with no room at all: a new OUT is not made and an existing one,
// which the new text outgrows, stays as it was; nothing is left behind.
TEST(SalvageCommand, RtfOnAFullDisk) {
    TempDir dir;
    const testing::SmallDisk disk(dir.file("small"), "64k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.error();
    const std::string existing = disk.file("existing.rtf");
    // Made before the filler, while there is still room. The filler then asks for 64 KiB, the
    // whole size of the disk; its stream goes into an error state without throwing, and the disk
    // is full.
    std::ofstream(existing) << "old";
    // Fill what is left.
    std::ofstream(disk.file("filler")) << std::string(64 * 1024, 'f');
    // Long on purpose: a few characters might still fit in the block that "old" occupies, and
    // writing over it could then succeed on a full disk.
    const std::string input = dir.write("in", std::string(8000, 'x') + '\r');
    for (const std::string& out : {disk.file("new.rtf"), existing}) {
        SCOPED_TRACE(out);
        const auto result = run({kProgram, "--rtf", out, input});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "glimwick-salvage: " + out + ": Failed to Save Stream\n");
    }
    EXPECT_EQ(readBytes(existing), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("small")), {}), 2);
}

// SIGINT, SIGTERM and SIGHUP while the document is being written: the
// temporary goes, the old file stays, and the program dies of the signal.
TEST(SalvageCommand, SignalDuringRtfRemovesTheTemporary) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const std::string out = dir.write("out.rtf", "old");
        int input[2];
        ASSERT_EQ(::pipe(input), 0);
        const int null = ::open("/dev/null", O_WRONLY);
        Started program({kProgram, "--rtf", out, "-"}, input[0], null);
        ::close(input[0]);
        ::close(null);
        (void)!::write(input[1], "some lines\rwritten\r", 20);
        // Standard input stays open: the program waits in the middle.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // A second entry beside out.rtf is the sign that the temporary has been made; a signal
        // sent earlier would find nothing to remove. The loop may also end by the deadline, hence
        // the check after it.
        while (std::distance(std::filesystem::directory_iterator(dir.path()), {}) < 2 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
        ::kill(program.pid(), signal);
        // input[1] is closed after this wait, not before: the end of input could let the program
        // finish its save ahead of the signal.
        const int status = program.wait();
        ::close(input[1]);
        // Death by the signal itself is asked for; a program that cleaned up and called exit()
        // would satisfy WIFEXITED instead.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(readBytes(out), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(SalvageCommand, HelpVersionAndUsageErrors) {
    const auto help = run({kProgram, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--letters"), std::string::npos);
    const auto version = run({kProgram, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "glimwick-salvage 1.0\n");
    // Status 2 sets a wrong command line apart from the 1 given for files that cannot be read or
    // written.
    const auto wrong = run({kProgram, "--no-such-option"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err, "");
}

}  // namespace
}  // namespace glimwick
