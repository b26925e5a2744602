// What the program takes from Qt's insides is still where it was; where it is
// not, the program says so.
#include "platform/qt/QtInternals.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QStringList>

#include "app/support/QStringPrinter.h"

namespace glimwick {
namespace {

// Collects Qt's warnings while it lives.
class Warnings {
public:
    // The message handler is one for the whole process, so the earlier one is kept and put back on
    // destruction. Until then no message reaches it, and those that are not warnings are dropped.
    Warnings() { previous_ = qInstallMessageHandler(&Warnings::collect); }
    ~Warnings() { qInstallMessageHandler(previous_); }
    // Static because Qt's handler is a plain function with no object to write to. The list
    // therefore outlives each test and has to be emptied before the next.
    static inline QStringList seen;

private:
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            seen << text;
    }
    QtMessageHandler previous_;
};

QStringList entriesOf(const QListView& list) {
    QStringList entries;
    for (int row = 0; row < list.model()->rowCount(); ++row)
        entries << list.model()->index(row, 0).data().toString();
    return entries;
}

class FontDialogInsides : public ::testing::Test {
protected:
    // Members are built in order, so this clearing runs after the dialog exists and the handler is
    // in place; the tests start from an empty list. On the way out the handler is restored before
    // the dialog is destroyed.
    FontDialogInsides() { Warnings::seen.clear(); }
    QFontDialog dialog{QFont(QStringLiteral("DejaVu Sans"))};
    Warnings warnings;
};

TEST_F(FontDialogInsides, AreAllFound) {
    dialog.setOptions(QFontDialog::DontUseNativeDialog);
    const FontDialogInternals parts = fontDialogInternals(dialog);
    ASSERT_NE(parts.faces, nullptr);
    ASSERT_NE(parts.styles, nullptr);
    ASSERT_NE(parts.sizeBox, nullptr);
    ASSERT_NE(parts.scripts, nullptr);
    ASSERT_NE(parts.sample, nullptr);
    EXPECT_TRUE(Warnings::seen.isEmpty()) << Warnings::seen.join(u'\n').toStdString();

    // They are what they are taken for.
    EXPECT_TRUE(entriesOf(*parts.faces).contains("DejaVu Sans"));
    EXPECT_TRUE(entriesOf(*parts.styles).contains("Bold"));
    // Typing a size and seeing it in the dialog's current font proves that this is the live size
    // field and not some other line edit.
    parts.sizeBox->setText("17");
    EXPECT_EQ(dialog.currentFont().pointSize(), 17);
    EXPECT_FALSE(parts.sample->text().isEmpty());
    // The entries must reach at least as far as Cyrillic, or the loop below could pass on a short
    // or empty list. Each entry's index is expected to equal its writing system's enum value.
    ASSERT_GT(parts.scripts->count(), int(QFontDatabase::Cyrillic));
    for (int index = 0; index < parts.scripts->count(); ++index)
        EXPECT_EQ(scriptOfEntry(*parts.scripts, index), QFontDatabase::WritingSystem(index));
    EXPECT_TRUE(Warnings::seen.isEmpty()) << Warnings::seen.join(u'\n').toStdString();
}

TEST_F(FontDialogInsides, ThatAreMissingAreReported) {
    delete dialog.findChild<QLineEdit*>("qt_fontDialog_sampleEdit");
    // One list fewer is enough for the lookup to give up on the faces. Should there be no second
    // list, value(1) gives null and the delete does nothing.
    delete dialog.findChildren<QListView*>().value(1);
    auto* scripts = dialog.findChild<QComboBox*>();
    scripts->setItemText(3, "Klingon");
    const FontDialogInternals parts = fontDialogInternals(dialog);
    EXPECT_EQ(parts.sample, nullptr);
    EXPECT_EQ(parts.faces, nullptr);
    EXPECT_FALSE(scriptOfEntry(*scripts, 3).has_value());
    EXPECT_FALSE(scriptOfEntry(*scripts, -1).has_value());
    // Two warnings come from the lookup and one from each scriptOfEntry call. The loop below
    // compares by index, so their order counts as well: lists, sample field, entry 3, entry -1.
    ASSERT_EQ(Warnings::seen.size(), 4) << Warnings::seen.join(u'\n').toStdString();
    // Each names what is missing, the version it was checked against and
    // what the program goes without.
    const QString expected[] = {"three lists", "qt_fontDialog_sampleEdit", "place 3", "place -1"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Warnings::seen[i].contains(expected[i])) << Warnings::seen[i].toStdString();
        EXPECT_TRUE(Warnings::seen[i].contains("checked against Qt 6.4.2"))
            << Warnings::seen[i].toStdString();
        EXPECT_TRUE(Warnings::seen[i].contains(QRegularExpression("; .+$")))
            << Warnings::seen[i].toStdString();
    }
}

}  // namespace
}  // namespace glimwick
