// Open with Options > Import > Unpack Documents checked: the text of the
// documents a file holds, through document recovery, on the fixtures of the
// recovery tests.
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <string>

#include "support/LibreOffice.h"
#include "support/Modal.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::readBytes;

const std::string kFixtures = GLIMWICK_RECOVERY_FIXTURES;

// Lines with runs of white space collapsed: a tab or a blank at the end of a
// cut paragraph is the format's, not the text's.
QStringList simplifiedLines(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = line.simplified();
    return lines;
}

class UnpackDocuments : public testing::WindowFixture {
protected:
    // A copy of the fixture in the test's folder, so that nothing is ever
    // saved beside the committed one.
    std::string fixture(const std::string& name) {
        return dir.write(name, readBytes(kFixtures + "/" + name));
    }
    static QString expectedText(const std::string& name) {
        return QString::fromStdString(readBytes(kFixtures + "/expected/" + name + ".txt"));
    }
    void open(const std::string& path) {
        scripted.files.choose(QString::fromStdString(path));
        click("FileOpenItem");
    }
};

// A .docx cut inside its text gives every paragraph before the cut, named
// and captioned as any import; the byte filter finds none of its words.
TEST_F(UnpackDocuments, DamagedDocxGivesItsParagraphsOnlyWhenChecked) {
    const std::string path = fixture("sample-cut.docx");
    const QString txt = QString::fromStdString(dir.file("sample-cut.txt"));
    for (const bool unpack : {true, false, true}) {
        SCOPED_TRACE(unpack ? "unpacked" : "bytes");
        click("MenuUnpack");
        ASSERT_EQ(form->MenuUnpack->isChecked(), unpack);
        open(path);
        if (unpack) {
            EXPECT_EQ(simplifiedLines(boxText()), simplifiedLines(expectedText("sample-cut.docx")));
        } else {
            EXPECT_FALSE(boxText().isEmpty());
            for (const char* word : {"Harbour", "lighthouse", "storm"})
                EXPECT_FALSE(boxText().contains(word)) << word;
        }
        EXPECT_EQ(CurrentFile, txt);
        EXPECT_EQ(form->windowTitle(), "Glimwick - " + txt);
        EXPECT_TRUE(scripted.messages.shown.empty());
    }
}

// The letters set keeps letters of any script with period, comma and space
// of what is recovered: no digits, no euro sign, no colon.
TEST_F(UnpackDocuments, LettersSetAppliesToTheRecoveredText) {
    click("MenuImp2");
    click("MenuUnpack");
    open(fixture("sample-cut.docx"));
    EXPECT_TRUE(boxText().contains(u"Se\u00f1or \u00d8ster was always")) << boxText().toStdString();
    EXPECT_TRUE(boxText().contains(u"from the Stra\u00dfe bakery")) << boxText().toStdString();
    for (const char16_t* absent : {u"3", u"\u20ac", u":", u"&"})
        EXPECT_FALSE(boxText().contains(QString::fromUtf16(absent)))
            << QString::fromUtf16(absent).toStdString();
}

// Through the real Qt file dialog, the name typed into it.
TEST_F(UnpackDocuments, RealOpenDialog) {
    Dialogs real = scripted.dialogs();
    real.files = qtDialogs().files;
    form = std::make_unique<TGlimwickForm1>(real);
    GlimwickForm1 = form.get();
    click("MenuUnpack");
    const QString path = QString::fromStdString(fixture("sample.docx"));
    testing::whenModalShows([path](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    click("FileOpenItem");
    EXPECT_TRUE(boxText().contains("the lighthouse keeper wrote in her log"))
        << boxText().toStdString();
    EXPECT_EQ(CurrentFile, QString::fromStdString(dir.file("sample.txt")));
}

// What is recovered beyond ASCII is saved as RTF that LibreOffice reads back
// paragraph for paragraph, character for character.
TEST_F(UnpackDocuments, RecoveredTextSurvivesRtfForLibreOffice) {
    const std::string soffice = testing::findProgram("soffice");
    if (soffice.empty())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/setup installs it)";
    click("MenuUnpack");
    open(fixture("sample.docx"));
    const QString text = boxText();
    for (const char16_t* word : {u"caf\u00e9", u"Se\u00f1or", u"\u00d8ster", u"3 \u20ac",
                                 u"Stra\u00dfe", u"\u00f1ame", u"J\u00f8rgen"})
        EXPECT_TRUE(text.contains(QString::fromUtf16(word)))
            << QString::fromUtf16(word).toStdString();
    const std::string saved = dir.file("recovered.rtf");
    scripted.files.choose(QString::fromStdString(saved));
    click("FileSaveAsItem");
    ASSERT_TRUE(scripted.messages.shown.empty());

    const auto converted = testing::convertToFlatOdf(soffice, dir, {saved});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The break after the last line ends its paragraph; LibreOffice starts
    // no empty one after it.
    ASSERT_TRUE(text.endsWith(u'\n'));
    std::vector<std::string> expected;
    for (const QString& line : text.chopped(1).split(u'\n'))
        expected.push_back(line.toStdString());
    EXPECT_EQ(testing::readOdf(readBytes(dir.file("out/recovered.fodt"))).paragraphs, expected);
}

// A box that fills up takes what fits of the refused line, and a character
// beyond the Basic Multilingual Plane whole or not at all.
TEST_F(UnpackDocuments, FullBoxKeepsWhatFitsAndCharactersWhole) {
    const std::string path = dir.write("emoji.txt",
                                       "abcd\xF0\x9F\x98\x80"
                                       "efgh\n");
    const struct {
        qsizetype capacity;
        QString text;
    } rows[] = {
        {4, "abcd"},
        {5, "abcd"},  // half of U+1F600
        {6, QString::fromUtf16(u"abcd\U0001F600")},
        {10, QString::fromUtf16(u"abcd\U0001F600efgh")},
    };
    click("MenuUnpack");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.capacity);
        form->RichTextBox->setCapacity(row.capacity);
        scripted.messages.shown.clear();
        open(path);
        EXPECT_EQ(boxText(), row.text);
        EXPECT_EQ(scripted.messages.errors(),
                  std::vector<QString>{"RichEdit line insertion error."});
        EXPECT_EQ(CurrentFile, QString::fromStdString(path));
    }
}

// A missing file fails, and Cancel ends an endless source, as for any import.
TEST_F(UnpackDocuments, FailureAndCancelAsForAnyImport) {
    click("MenuUnpack");
    const std::string missing = dir.file("missing.docx");
    open(missing);
    EXPECT_EQ(scripted.messages.errors(), std::vector<QString>{"File not found."});
    EXPECT_EQ(CurrentFile, QString::fromStdString(missing));

    scripted.messages.shown.clear();
    form->progressDelay = std::chrono::milliseconds(0);
    testing::whenModalShows([](QWidget& modal) {
        auto* window = qobject_cast<QProgressDialog*>(&modal);
        ASSERT_NE(window, nullptr);
        window->findChild<QPushButton*>()->click();
    });
    open("/dev/zero");
    EXPECT_EQ(boxText(), "");
    EXPECT_EQ(CurrentFile, "/dev/zero.txt");
    EXPECT_EQ(form->windowTitle(), "Glimwick - /dev/zero.txt");
    EXPECT_TRUE(scripted.messages.shown.empty());
}

}  // namespace
}  // namespace glimwick
