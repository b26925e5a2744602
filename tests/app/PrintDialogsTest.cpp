// The real print and printer setup dialogs, answered from a timer, on the
// printers of a private CUPS scheduler; and the job's name and font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <functional>

#include "platform/qt/DocumentPrinter.h"
#include "platform/qt/Looks.h"
#include "platform/qt/PrintDialogs.h"
#include "platform/qt/QtInternals.h"
#include "support/Modal.h"
#include "support/PrivateCups.h"
#include "support/QStringPrinter.h"
#include "support/TestScreen.h"

namespace glimwick {
namespace {

using testing::privateCups;
using testing::whenModalShows;

// Looks a widget up by object name anywhere below the dialog. A missing name, or one whose widget
// has another type, throws with that name, so callers can use the reference without a null check.
template <typename T>
T& child(QWidget& dialog, const char* name) {
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no ") + name);
    return *found;
}

// Centred across the test screen, a third of the free height above it.
void expectPlacedLikeASystemDialog(const QWidget& dialog) {
    // The room measured below only means something on the known test screen, so the geometry is
    // checked first. A failed ASSERT here leaves this helper only, not the calling test.
    ASSERT_EQ(testing::testScreenArea(), testing::TestScreen);
    const testing::Room room = testing::roomAround(dialog);
    // One pixel of difference is allowed because an odd remainder cannot be halved.
    EXPECT_NEAR(room.left, room.right, 1);
    // A third above leaves two thirds below: with 302 free pixels, 100 go above and 202 below, and
    // 202 differs from 2 * 100 by the 2 allowed.
    EXPECT_NEAR(room.below, 2 * room.above, 2);
}

// Gives each test two printers, alpha as the default and beta as the other. Tests that hand in
// beta can thus tell a dialog that follows the settings from one that falls back to the default
// printer.
class RealPrintDialogs : public ::testing::Test {
protected:
    RealPrintDialogs() {
        // gtest builds a new fixture for each test, so the reset and both additions run again
        // before every body. A printer must exist before it can be made the default, which fixes
        // the order of these calls.
        auto& cups = privateCups();
        cups.reset();
        cups.add("alpha");
        cups.add("beta");
        cups.makeDefault("alpha");
    }
    QtPrintDialogs dialogs;
};

// Starts from beta with three copies and changes printer, copies and collation inside the dialog,
// so that each value in the answer differs from what was passed in and must come from the widgets.
TEST_F(RealPrintDialogs, PrintDialogOpensOnThePrinterAndPrintsAllPagesOnly) {
    PrinterSettings beta = defaultSettings("beta");
    beta.copies = 3;
    // The answer has to be arranged before print() is called, because print() returns only once
    // the dialog is closed. The lambda runs while the dialog is open, and so sees its live
    // widgets.
    whenModalShows([](QWidget& dialog) {
        ASSERT_NE(qobject_cast<QPrintDialog*>(&dialog), nullptr);
        auto& printers = child<QComboBox>(dialog, "printers");
        EXPECT_EQ(printers.currentText(), "beta");
        // findText gives -1 for an entry that is not in the list: printing to a file is not
        // offered.
        EXPECT_EQ(printers.findText("Print to File (PDF)"), -1);
        EXPECT_EQ(child<QSpinBox>(dialog, "copies").value(), 3);
        EXPECT_TRUE(child<QCheckBox>(dialog, "collate").isChecked());
        EXPECT_TRUE(child<QRadioButton>(dialog, "printAll").isChecked());
        // Everything that would print less than the whole document must be greyed out. The name
        // streamed after the check tells which widget failed.
        for (const char* range : {"printRange", "pagesRadioButton", "printSelection",
                                  "printCurrentPage", "pageSetCombo"})
            EXPECT_FALSE(child<QWidget>(dialog, range).isEnabled()) << range;

        expectPlacedLikeASystemDialog(dialog);

        printers.setCurrentIndex(printers.findText("alpha"));
        child<QSpinBox>(dialog, "copies").setValue(2);
        child<QCheckBox>(dialog, "collate").setChecked(false);
        // accept is called by name through the meta-object, since the callback only has a QWidget.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    const auto answer = dialogs.print({beta, true});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->printer.printer, "alpha");
    // The number of copies is reported twice, in the answer itself and in its printer settings,
    // and the two must agree.
    EXPECT_EQ(answer->copies, 2);
    EXPECT_EQ(answer->printer.copies, 2);
    EXPECT_FALSE(answer->collate);
}

// Paper size, orientation and source are set to values the test then expects back untouched,
// although nobody opens the page setup: accepting the dialog must not replace them with the
// printer's defaults.
TEST_F(RealPrintDialogs, PrintDialogConfirmedUnchangedKeepsTheSetupChoices) {
    PrinterSettings beta = defaultSettings("beta");
    beta.pageSize = QPageSize(QPageSize::Letter);
    beta.orientation = QPageLayout::Landscape;
    beta.paperSource = "bottom";
    whenModalShows([](QWidget& dialog) { QMetaObject::invokeMethod(&dialog, "accept"); });
    const auto answer = dialogs.print({beta, false});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->printer.printer, "beta");
    // isEquivalentTo compares the dimensions of the paper and ignores its name, so a Letter size
    // that comes back under another name still passes.
    EXPECT_TRUE(answer->printer.pageSize.isEquivalentTo(beta.pageSize));
    EXPECT_EQ(answer->printer.orientation, QPageLayout::Landscape);
    EXPECT_EQ(answer->printer.paperSource, "bottom");
    EXPECT_EQ(answer->copies, 1);
}

// Two modal dialogs are nested here. The outer callback opens the page setup from the print
// dialog, the inner one accepts it, and the print dialog is accepted afterwards. The paper in the
// answer must be the one the page setup showed, while the paper source still comes from the
// settings passed in.
TEST_F(RealPrintDialogs, PageSetupOpenedInThePrintDialogDecidesThePaper) {
    PrinterSettings beta = defaultSettings("beta");
    beta.pageSize = QPageSize(QPageSize::Letter);
    beta.paperSource = "bottom";
    QString shownSize;
    bool propertiesSeen = false;
    whenModalShows([&shownSize, &propertiesSeen](QWidget& dialog) {
        auto& print = static_cast<QPrintDialog&>(dialog);
        EXPECT_FALSE(printerPropertiesOpened(print));
        // Registered before the click below, because the page setup is already open and waiting
        // for its answer while click() is still running.
        whenModalShows([&dialog, &shownSize](QWidget& pageSetup) {
            shownSize = child<QComboBox>(pageSetup, "pageSizeCombo").currentText();
            QMetaObject::invokeMethod(&pageSetup, "accept");
            // Queued, so that the print dialog is not accepted from within this callback, while
            // the page setup is still being closed.
            QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
        });
        child<QPushButton>(dialog, "properties").click();
        // Read after the click, to be compared with the false expected before it: the flag has to
        // change through opening the properties.
        propertiesSeen = printerPropertiesOpened(print);
    });
    const auto answer = dialogs.print({beta, false});
    ASSERT_TRUE(answer.has_value());
    // An empty name would mean that the inner callback never ran, and the comparison of sizes
    // below would then prove nothing.
    ASSERT_FALSE(shownSize.isEmpty());
    EXPECT_TRUE(propertiesSeen);
    EXPECT_EQ(answer->printer.pageSize.name(), shownSize);
    EXPECT_EQ(answer->printer.paperSource, "bottom");
}

TEST_F(RealPrintDialogs, CancelledPrintDialogAnswersNothing) {
    whenModalShows([](QWidget& dialog) { QMetaObject::invokeMethod(&dialog, "reject"); });
    EXPECT_FALSE(dialogs.print({defaultSettings("alpha"), false}).has_value());
}

// Walks through the setup dialog in two stages: first it must show alpha's settings as given, then
// a change to beta must replace them, after which source and orientation are chosen by hand.
TEST_F(RealPrintDialogs, SetupDialogOffersPrinterPaperAndOrientation) {
    PrinterSettings alpha = defaultSettings("alpha");
    alpha.pageSize = QPageSize(QPageSize::Letter);
    alpha.orientation = QPageLayout::Landscape;
    alpha.paperSource = "bottom";
    alpha.copies = 4;
    whenModalShows([](QWidget& dialog) {
        expectPlacedLikeASystemDialog(dialog);

        auto& printers = child<QComboBox>(dialog, "printerBox");
        auto& sizes = child<QComboBox>(dialog, "paperSizeBox");
        auto& sources = child<QComboBox>(dialog, "paperSourceBox");
        EXPECT_EQ(printers.currentText(), "alpha");
        EXPECT_EQ(sizes.currentText(), "US Letter");
        // Each source carries the printer's own keyword as item data and a readable label as its
        // text. The settings hold the keyword, so the choice further down goes by findData and not
        // by the label.
        EXPECT_EQ(sources.currentData().toString(), "bottom");
        EXPECT_EQ(sources.currentText(), "Bottom");
        EXPECT_TRUE(child<QRadioButton>(dialog, "landscapeButton").isChecked());

        // Another printer brings its own defaults.
        printers.setCurrentIndex(printers.findText("beta"));
        EXPECT_EQ(sizes.currentText(), "A4");
        EXPECT_EQ(sources.currentText(), "Automatically Select");
        EXPECT_EQ(sources.count(), 3);
        sources.setCurrentIndex(sources.findData("bottom"));
        child<QRadioButton>(dialog, "portraitButton").setChecked(true);
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    const auto answer = dialogs.printerSetup(alpha);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->printer, "beta");
    EXPECT_EQ(answer->pageSize.id(), QPageSize::A4);
    EXPECT_EQ(answer->orientation, QPageLayout::Portrait);
    EXPECT_EQ(answer->paperSource, "bottom");
    // The four copies belonged to alpha. Changing to beta brings back one, as it brings A4 in
    // place of Letter.
    EXPECT_EQ(answer->copies, 1);
}

TEST_F(RealPrintDialogs, SetupDialogConfirmedUnchangedKeepsTheSettings) {
    PrinterSettings alpha = defaultSettings("alpha");
    alpha.copies = 4;
    alpha.collate = true;
    whenModalShows([](QWidget& dialog) { QMetaObject::invokeMethod(&dialog, "accept"); });
    // Compares the whole settings at once. An empty answer is unequal to any settings, so this
    // also fails if the dialog counts as cancelled.
    EXPECT_EQ(dialogs.printerSetup(alpha), alpha);
}

// What we take from Qt's insides of printing is where it was.
TEST_F(RealPrintDialogs, QtInternalsAreFound) {
    QStringList warnings;
    static QStringList* seen = &warnings;
    // Qt takes a plain function here, so the lambda cannot capture and reaches the list through
    // the static pointer. Messages other than warnings are dropped while it is installed.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                *seen << text;
        });

    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName("alpha");
    QPrintDialog dialog(&printer);
    const PrintDialogInternals parts = printDialogInternals(dialog);
    ASSERT_NE(parts.allPages, nullptr);
    EXPECT_EQ(parts.allPages->objectName(), "printAll");
    EXPECT_EQ(parts.otherPageChoices.size(), 8u);

    // A flat list in which each option name is followed by its value, here two pairs. It must come
    // back in the same order.
    const QStringList options = {"sides", "two-sided-long-edge", "InputSlot", "Lower"};
    setCupsJobOptions(printer, options);
    EXPECT_EQ(cupsJobOptions(printer), options);
    // The options reach the print system with the job.
    EXPECT_EQ(readSettings(printer).jobOptions, options);

    // The former handler goes back before the list is judged, so that later messages no longer
    // reach a local of this test.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// The limit counts whole characters, not UTF-16 units. Thirty letters and a clef are 31 characters
// in 32 units and stay whole, where a cut at 31 units would split the surrogate pair. A clef in
// front likewise leaves room for 30 letters, not 29.
TEST(JobName, IsTheFirst31Characters) {
    const QString clef = QString::fromUtf8("\U0001D11E");  // two UTF-16 units
    const struct {
        QString title, name;
    } rows[] = {
        {"", ""},
        {"short.txt", "short.txt"},
        {QString(31, u'a'), QString(31, u'a')},
        {QString(40, u'b'), QString(31, u'b')},
        {QString(30, u'c') + clef + "tail", QString(30, u'c') + clef},
        {clef + QString(40, u'd'), clef + QString(30, u'd')},
    };
    for (const auto& row : rows)
        EXPECT_EQ(jobName(row.title), row.name) << row.title.toStdString();
}

TEST(PrinterFont, IsTheCharacterFormatAtTheDeviceResolution) {
    CharacterFormat format;
    format.face = "DejaVu Sans";
    format.pointSize = 8;
    format.italic = true;
    format.underline = true;
    // Pixels are points * dpi / 72, rounded to the nearest: 8 * 1200 / 72 = 133.3 gives 133, and 8
    // * 96 / 72 = 10.7 gives 11.
    const struct {
        int points, dpi, pixels;
    } rows[] = {{8, 1200, 133}, {8, 96, 11}, {10, 600, 83}, {72, 300, 300}};
    for (const auto& row : rows) {
        format.pointSize = row.points;
        const QFont font = fontOf(format, row.dpi);
        EXPECT_EQ(font.pixelSize(), row.pixels) << row.points << " pt at " << row.dpi;
        EXPECT_EQ(font.family(), "DejaVu Sans");
        EXPECT_TRUE(font.italic());
        EXPECT_TRUE(font.underline());
        EXPECT_FALSE(font.bold());
    }
}

}  // namespace
}  // namespace glimwick
