// Print and Print Setup through the main window, printing through a real CUPS
// scheduler of the test's own into PDF files that poppler reads back.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/Pdf.h"
#include "support/PrivateCups.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::PrivateCups;
using testing::privateCups;
using testing::WindowFixture;
namespace pdf = testing::pdf;

// The lines of a text, blank ones and page breaks left out.
std::vector<std::string> linesOf(const std::string& text) {
    // Splits at line feeds, so "a\n\n\fb\n" gives "a" and "b". Lines holding only spaces are kept.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Text taken from a PDF marks a page break with a form feed, which ends up in front of the
        // next page's first line. It must go before the emptiness test, or a line holding nothing
        // else would count as text.
        std::erase(line, '\f');
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

QString numberedLines(int count) {
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("Line %1\n").arg(i, 3, 10, QChar(u'0'));
    return text;
}

class PrintCommand : public WindowFixture {
protected:
    // The scheduler is reached by reference and outlives the single test, so queues and jobs left
    // by an earlier test are cleared before two fresh printers are added. With alpha as the
    // default, an unchanged print goes there.
    PrintCommand() : cups(privateCups()) {
        cups.reset();
        cups.add("alpha");
        cups.add("beta");
        cups.makeDefault("alpha");
    }

    // Prints through the File menu, the print dialog confirmed with what it
    // opened on, changed by change.
    void print(std::function<void(PrintDialogAnswer&)> change = {}) {
        // The answer must be queued before the click, because the dialog opens and is answered
        // while the click is still being handled.
        scripted.printing.confirmPrint(std::move(change));
        click("FilePrintItem");
    }
    void setText(const QString& text) { form->RichTextBox->setPlainText(text); }
    std::string printedText(const std::string& queue = "alpha") {
        return pdf::text(cups.output(queue));
    }
    std::vector<QString> errors() const { return scripted.messages.errors(); }

    // A reference to the shared scheduler; the fixture does not own it.
    PrivateCups& cups;
};

TEST_F(PrintCommand, PrintsTheWholeTextOnConsecutivePagesFilledFromTheTop) {
    setText(numberedLines(200));
    print();
    ASSERT_TRUE(errors().empty());

    const std::string output = cups.output("alpha");
    // Comparing the whole list in order catches lines that are lost, repeated or swapped at a page
    // break.
    EXPECT_EQ(linesOf(pdf::text(output)), linesOf(numberedLines(200).toStdString()));
    const std::vector<std::string> pages = pdf::pages(output);
    // At least two pages are needed, or the comparison of full pages below would have nothing to
    // check.
    ASSERT_GE(pages.size(), 2u);
    // Every page but the last is full; so each holds as many lines.
    const std::size_t perPage = linesOf(pages.front()).size();
    // Written as i + 1 < size so that the last page, which may be shorter, is left out without
    // subtracting from an unsigned number.
    for (std::size_t i = 0; i + 1 < pages.size(); ++i)
        EXPECT_EQ(linesOf(pages[i]).size(), perPage) << "page " << i + 1;
    EXPECT_LE(linesOf(pages.back()).size(), perPage);
    // The PDF's own page count must agree with the pages found in its text.
    EXPECT_EQ(pdf::info(output, "Pages"), std::to_string(pages.size()));
}

TEST_F(PrintCommand, PageIsThePrintableAreaWithNoMarginsOfOurOwn) {
    // The test printer's A4 sheet is 595 x 842 points, its printable area
    // runs from (18, 36) to (577, 806).
    setText(numberedLines(200));
    print();
    // Word boxes are measured in points from the top left of the sheet, so a larger y is further
    // down the page.
    const std::vector<pdf::WordBox> words = pdf::words(cups.output("alpha"));
    ASSERT_FALSE(words.empty());
    const double lineHeight = words.front().yMax - words.front().yMin;
    // The small tolerances allow for the gap between a glyph's box and the exact edge of the line.
    EXPECT_NEAR(words.front().xMin, 18, 1.5);
    EXPECT_NEAR(words.front().yMin, 36, 3);
    // The last line of the first page ends within a line of the area's bottom.
    const auto lastOnPage1 =
        std::find_if(
            words.begin() + 1, words.end(),
            [&](const auto& w) { return w.yMin < words.front().yMin + 1 && w.word == "Line"; }) -
        1;
    // The search starts at the second word and looks for a "Line" that is again as high as the
    // very first one. That is the start of page two, so the word before it is the last on page
    // one.
    EXPECT_LE(lastOnPage1->yMax, 806.5);
    // Room for a further line must not be left over. With a line height of 10 points, for example,
    // the last line would have to end between 786 and 806.5.
    EXPECT_GT(lastOnPage1->yMax, 806 - 2 * lineHeight);
}

TEST_F(PrintCommand, EmptyBoxGivesOneBlankPage) {
    // No text is set, so this relies on the box starting out empty. The job must still go out,
    // with one page and not none.
    print();
    const std::string output = cups.output("alpha");
    EXPECT_EQ(pdf::info(output, "Pages"), "1");
    EXPECT_TRUE(linesOf(pdf::text(output)).empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(PrintCommand, JobIsNamedAfterTheFirst31CharactersOfTheWorkingName) {
    const QString forty = QStringLiteral("/home/someone/documents/forty-chars.txt0");
    // Makes sure that the name really is longer than 31 characters; the cut then gives
    // "/home/someone/documents/forty-c".
    ASSERT_EQ(forty.size(), 40);
    const struct {
        QString workingName;
        std::string jobName;
    } rows[] = {
        // CUPS records the empty name as it is given, not as "Untitled".
        {QString(), ""},
        {QStringLiteral("/tmp/twenty-chars.tx"), "/tmp/twenty-chars.tx"},
        {forty, forty.left(31).toStdString()},
    };
    for (const auto& row : rows) {
        // Setting the working name directly avoids having to open a file of that name.
        CurrentFile = row.workingName;
        print();
        const auto jobs = cups.jobs();
        ASSERT_FALSE(jobs.empty());
        // Jobs pile up over the three rows without a reset, so the front of the list has to be the
        // newest one.
        EXPECT_EQ(jobs.front().name, row.jobName);
    }
    EXPECT_EQ(cups.jobs().size(), 3u);
}

TEST_F(PrintCommand, PrintsInTheBoxFontAndTextColour) {
    CharacterFormat format;
    format.face = "DejaVu Serif";
    format.pointSize = 20;
    format.bold = true;
    format.colour = Rgb{200, 0, 0};
    form->RichTextBox->setCharacterFormat(format);
    setText("Glimwick\n");
    print();

    const std::string output = cups.output("alpha");
    // The embedded font's name shows the face and the bold style in one check.
    EXPECT_NE(pdf::fonts(output).find("DejaVuSerif-Bold"), std::string::npos) << pdf::fonts(output);
    const auto words = pdf::words(output);
    ASSERT_EQ(words.size(), 1u);
    // A 20-point font's line is some 23 points high.
    EXPECT_NEAR(words[0].yMax - words[0].yMin, 23, 3);

    const std::string prefix = dir.file("page");
    // At 72 dots per inch one pixel is one point, so the image is as large as the sheet.
    ASSERT_EQ(testing::run({"/usr/bin/pdftoppm", "-r", "72", "-png", output, prefix}).status, 0);
    // pdftoppm adds the page number to the prefix, which is "-1" for the single page here.
    const QImage page(QString::fromStdString(prefix + "-1.png"));
    ASSERT_FALSE(page.isNull());
    int red = 0, dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Each comparison adds 0 or 1. The text colour (200, 0, 0) counts as red and black
            // would count as dark, while the pale pixels at smoothed glyph edges fall into neither
            // count.
            red += c.red() > 150 && c.green() < 80 && c.blue() < 80;
            dark += c.red() < 80 && c.green() < 80 && c.blue() < 80;
        }
    }
    EXPECT_GT(red, 20);
    // Not a single dark pixel may appear, so no part of the text was printed in black.
    EXPECT_EQ(dark, 0);
}

TEST_F(PrintCommand, PrintsTheWholeTextWhateverIsSelected) {
    setText("one\ntwo\nthree\n");
    QTextCursor cursor = form->RichTextBox->textCursor();
    // "one" and its line break take positions 0 to 3, so 4 to 7 spans "two". KeepAnchor holds the
    // start in place while the end moves.
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    // textCursor returns a copy, so the selection takes effect only when the cursor is set back.
    form->RichTextBox->setTextCursor(cursor);
    ASSERT_EQ(form->RichTextBox->textCursor().selectedText(), "two");
    print();
    EXPECT_EQ(linesOf(printedText()), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(PrintCommand, LongLinesContinueOnTheNextPrintedLine) {
    // Sixty words of seven characters each, spaces included, make 420 characters, too long for one
    // printed line.
    QString words;
    for (int i = 1; i <= 60; ++i)
        words += QStringLiteral("word%1 ").arg(i, 2, 10, QChar(u'0'));
    // With no space to break at, this line has to be split inside the word.
    const QString unbroken(300, u'x');
    // Nothing is cut off at the page's edge, whether or not the box wraps.
    for (const bool wrap : {true, false}) {
        form->RichTextBox->setWordWrap(wrap);
        setText(words.trimmed() + "\n" + unbroken + "\n");
        print();
        const std::vector<std::string> lines = linesOf(printedText());
        // Two unwrapped lines would give only two entries, so more than three means that text was
        // carried over.
        ASSERT_GT(lines.size(), 3u) << "wrap " << wrap;
        std::string joinedWords, joinedUnbroken;
        // Lines from the first paragraph start with "w" and get back the space lost at the break;
        // the pieces of the unbroken word are joined directly. linesOf drops empty lines, so
        // reading the first character is valid.
        for (const std::string& line : lines)
            (line[0] == 'w' ? joinedWords += line + " " : joinedUnbroken += line);
        // The source was printed without its final space, but the joining adds one after every
        // line, so the untrimmed text is the right match.
        EXPECT_EQ(joinedWords, words.toStdString()) << "wrap " << wrap;
        EXPECT_EQ(joinedUnbroken, unbroken.toStdString()) << "wrap " << wrap;
        EXPECT_LT(lines.front().size(), std::size_t(words.size()));
    }
}

TEST_F(PrintCommand, CancelPrintsNothingAndKeepsThePrinter) {
    // Moves the choice away from the default first, so that a cancel which fell back to alpha
    // would be noticed.
    scripted.printing.confirmSetup([](PrinterSettings& p) { p = defaultSettings("beta"); });
    click("FilePrintSetupItem");
    scripted.printing.cancelPrint();
    click("FilePrintItem");
    click("FilePrintSetupItem");  // cancelled: no answer scripted

    EXPECT_TRUE(cups.jobs().empty());
    ASSERT_EQ(scripted.printing.setupRequests.size(), 2u);
    // The second setup dialog is opened only to read what it preselects.
    EXPECT_EQ(scripted.printing.setupRequests[1].printer, "beta");
    EXPECT_TRUE(errors().empty());
}

TEST_F(PrintCommand, SetupChoiceIsPreselectedAndUsedByTheNextPrint) {
    // The whole settings object is replaced by beta's defaults first; assigned last, they would
    // wipe out the size, orientation and source.
    scripted.printing.confirmSetup([](PrinterSettings& p) {
        p = defaultSettings("beta");
        p.pageSize = QPageSize(QPageSize::Letter);
        p.orientation = QPageLayout::Landscape;
        p.paperSource = "bottom";
    });
    click("FilePrintSetupItem");
    setText("on beta\n");
    // Confirms the dialog as it opened, so whatever reaches the printer comes from the setup
    // alone.
    print();

    ASSERT_EQ(scripted.printing.printRequests.size(), 1u);
    const PrinterSettings& offered = scripted.printing.printRequests[0].printer;
    EXPECT_EQ(offered.printer, "beta");
    EXPECT_EQ(offered.pageSize.id(), QPageSize::Letter);
    EXPECT_EQ(offered.orientation, QPageLayout::Landscape);

    const std::string output = cups.output("beta");
    EXPECT_EQ(linesOf(pdf::text(output)), std::vector<std::string>{"on beta"});
    // Letter paper is 612 x 792 points upright, so landscape swaps the two.
    EXPECT_EQ(pdf::info(output, "Page size"), "792 x 612 pts (letter)");
    const auto jobs = cups.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].media, "Letter");
    EXPECT_EQ(jobs[0].paperSource, "bottom");
}

TEST_F(PrintCommand, PrintChoiceIsPreselectedByTheNextSetup) {
    // The reverse of the test above: the choice is made in the print dialog and must turn up in
    // the setup dialog.
    print([](PrintDialogAnswer& a) { a.printer = defaultSettings("beta"); });
    click("FilePrintSetupItem");
    ASSERT_EQ(scripted.printing.setupRequests.size(), 1u);
    EXPECT_EQ(scripted.printing.setupRequests[0].printer, "beta");
    EXPECT_EQ(cups.jobs().size(), 1u);
    EXPECT_EQ(pdf::info(cups.output("beta"), "Pages"), "1");
}

TEST_F(PrintCommand, ThreeCopiesAreOneRenderingWithACopyCountOfThree) {
    setText("one rendering\n");
    // Sets the count the dialog reports, which is separate from the count held in the printer's
    // settings.
    print([](PrintDialogAnswer& a) { a.copies = 3; });
    const auto jobs = cups.jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].copies, 3);
    // The text appears once in the output, so the repeats are left to the scheduler through the
    // job's copy count.
    EXPECT_EQ(linesOf(printedText()), std::vector<std::string>{"one rendering"});

    scripted.printing.cancelPrint();
    // Opened again and cancelled just to see that the count of 3 has been stored in the printer's
    // settings.
    click("FilePrintItem");
    EXPECT_EQ(scripted.printing.printRequests.back().printer.copies, 3);
}

TEST_F(PrintCommand, ReportedCopyCountIsWrittenUnlessItIsOne) {
    const struct {
        // held is the count in the printer's settings, reported is the dialog's own count, and
        // kept is what the next dialog opens with. Held 3 with reported 1 stays 3, because a 1 is
        // not written, while reported 2 replaces it.
        int held, reported, kept;
    } rows[] = {{1, 3, 3}, {3, 1, 3}, {3, 2, 2}, {1, 1, 1}};
    for (const auto& row : rows) {
        print([&](PrintDialogAnswer& a) {
            a.printer.copies = row.held;
            a.copies = row.reported;
        });
        scripted.printing.cancelPrint();
        click("FilePrintItem");
        EXPECT_EQ(scripted.printing.printRequests.back().printer.copies, row.kept)
            << row.held << " held, " << row.reported << " reported";
    }
}

TEST_F(PrintCommand, CollateIsOffAtFirstAndKeptFromTheLastOk) {
    // Each request records the state the dialog opened with, before its answer is applied. The
    // first is therefore off although its answer switches collating on.
    print([](PrintDialogAnswer& a) { a.collate = true; });
    scripted.printing.cancelPrint();
    click("FilePrintItem");
    print([](PrintDialogAnswer& a) { a.collate = false; });
    print();
    const auto& requests = scripted.printing.printRequests;
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_FALSE(requests[0].collate);
    EXPECT_TRUE(requests[1].collate);
    // The dialog before this one was cancelled, and the state must have survived that.
    EXPECT_TRUE(requests[2].collate);
    EXPECT_FALSE(requests[3].collate);
}

TEST_F(PrintCommand, ConfirmingADialogWhileAJobRunsFailsAndChangesNothing) {
    // A long job, so that window events run between its pages.
    for (const char* item : {"FilePrintItem", "FilePrintSetupItem"}) {
        // Each pass needs an empty job list and message list, since the counts below are exact.
        cups.reset();
        cups.add("alpha");
        cups.add("beta");
        cups.makeDefault("alpha");
        scripted.messages.shown.clear();
        setText(numberedLines(300));
        bool ran = false;
        // The timer can fire only once events are processed, and the test itself is then inside
        // print, so this runs in the middle of the job. Capturing locals by reference works
        // because print returns before they go out of scope.
        QTimer::singleShot(0, form.get(), [&, item] {
            ran = true;
            EXPECT_TRUE(form->Printer.printing());
            // Edits while the job runs do not reach the paper.
            form->RichTextBox->setPlainText("edited");
            // Both dialogs get an answer, although the clicked item uses only one of them.
            scripted.printing.confirmPrint(
                [](PrintDialogAnswer& a) { a.printer = defaultSettings("beta"); });
            scripted.printing.confirmSetup([](PrinterSettings& p) { p = defaultSettings("beta"); });
            click(item);
        });
        print();
        // If no events ran during the job, the checks inside the timer would be skipped unnoticed.
        EXPECT_TRUE(ran);
        EXPECT_EQ(errors(), std::vector<QString>{"Printing in progress."}) << item;
        EXPECT_EQ(cups.jobs().size(), 1u) << item;
        EXPECT_EQ(linesOf(printedText()), linesOf(numberedLines(300).toStdString())) << item;
        // The refused confirmation must not leave beta behind as the chosen printer.
        EXPECT_EQ(form->Printer.settings().printer, "alpha") << item;
        // Drops the answer that was not used, so that the next pass does not pick it up.
        scripted.printing.printAnswers.clear();
        scripted.printing.setupAnswers.clear();
    }
}

TEST_F(PrintCommand, NoDefaultPrinterFailsBeforeAnyDialogAndIsLookedForAgain) {
    // Undoes the constructor's setup, which had made alpha the default.
    cups.reset();
    cups.add("alpha");  // installed, but not the default
    for (const char* item : {"FilePrintItem", "FilePrintSetupItem"}) {
        click(item);
        EXPECT_EQ(errors().back(), "There is no default printer currently selected.");
    }
    EXPECT_TRUE(scripted.printing.printRequests.empty());
    EXPECT_TRUE(scripted.printing.setupRequests.empty());

    // The same window is used on purpose: a failed search for the default must be repeated by the
    // next command, not remembered.
    cups.makeDefault("alpha");
    setText("found\n");
    print();
    // Still the two errors from the loop, so this print added none.
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(linesOf(printedText()), std::vector<std::string>{"found"});
}

TEST_F(PrintCommand, PrintersInstalledAfterTheFirstLookAreNotSeen) {
    cups.reset();
    // This first look finds no printers at all, and that empty list is kept. In the test before,
    // alpha was already installed at the first look, so making it the default later was enough.
    click("FilePrintItem");
    cups.add("alpha");
    cups.makeDefault("alpha");
    click("FilePrintItem");
    EXPECT_EQ(errors(), (std::vector<QString>{"There is no default printer currently selected.",
                                              "There is no default printer currently selected."}));
    EXPECT_TRUE(scripted.printing.printRequests.empty());
}

TEST_F(PrintCommand, PrinterGoneBeforeTheJobIsNotValid) {
    // The change runs while the dialog is being answered, so the printer vanishes after it was
    // offered and before the job starts.
    print([this](PrintDialogAnswer&) { cups.remove("alpha"); });
    EXPECT_EQ(errors(), std::vector<QString>{"Printer selected is not valid."});
    EXPECT_TRUE(cups.jobs().empty());
}

TEST_F(PrintCommand, CopiesForAPrinterWithoutSettingsAreNotSupported) {
    // A count of 2 has to be written into the printer's settings, which a count of 1 would not.
    // With beta gone that step fails first, hence a different message from the one for a missing
    // printer.
    print([this](PrintDialogAnswer& a) {
        a.printer = defaultSettings("beta");
        a.copies = 2;
        cups.remove("beta");
    });
    EXPECT_EQ(errors(), std::vector<QString>{"Operation not supported on selected printer."});
    EXPECT_TRUE(cups.jobs().empty());
    // The printer stays chosen.
    click("FilePrintSetupItem");
    ASSERT_EQ(scripted.printing.setupRequests.size(), 1u);
    EXPECT_EQ(scripted.printing.setupRequests[0].printer, "beta");
}

TEST_F(PrintCommand, JobTheSchedulerRefusesLeavesTheProgramRunning) {
    // The queue exists but takes no jobs. Unlike a printer that is gone, this brings up no
    // message.
    cups.reject("alpha");
    setText("refused\n");
    print();
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(cups.jobs().empty());
    // The running state must be cleared even so, or later print commands would be turned away as
    // if a job were in progress.
    EXPECT_FALSE(form->Printer.printing());
    EXPECT_EQ(boxText(), "refused\n");
}

}  // namespace
}  // namespace glimwick
