#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "support/Modal.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::whenModalShows;

// A window whose message boxes are the real ones; only the file dialogs answer
// from the script.
class ErrorBox : public ::testing::Test {
protected:
    ErrorBox() {
        Dialogs dialogs = scripted.dialogs();
        dialogs.messages = &realMessages;
        form = std::make_unique<TGlimwickForm1>(dialogs);
        GlimwickForm1 = form.get();
        form->show();
    }
    ~ErrorBox() override { GlimwickForm1 = nullptr; }

    testing::ScriptedDialogs scripted;
    QtMessageDialogs realMessages;
    std::unique_ptr<TGlimwickForm1> form;
    testing::TempDir dir;
};

TEST_F(ErrorBox, ShowsAFailedCommandThenTheProgramGoesOn) {
    struct {
        QString caption, text;
        QStringList buttons;
        bool critical = false, modal = false;
    } seen;
    whenModalShows([&](QWidget& box) {
        seen.caption = box.windowTitle();
        seen.text = box.findChild<QLabel*>("Message")->text();
        for (QPushButton* button : box.findChildren<QPushButton*>())
            seen.buttons << button->text();
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        seen.critical =
            box.findChild<QLabel*>("Icon")->pixmap().toImage() ==
            box.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(side, side).toImage();
        // The main window takes no input meanwhile.
        seen.modal = box.windowModality() == Qt::ApplicationModal &&
                     QApplication::activeModalWidget() == &box;
        QTest::keyClick(&box, Qt::Key_Return);
    });
    form->RichTextBox->setPlainText("kept");
    scripted.files.choose(QString::fromStdString(dir.file("missing.doc")));
    form->SpeedButton2->click();

    // The title comes from this test program's file name: no dot in it.
    EXPECT_EQ(seen.caption, "main_window_tests");
    EXPECT_EQ(seen.text, "File not found.");
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    EXPECT_TRUE(seen.critical);
    EXPECT_TRUE(seen.modal);
    // The failed command changed what it had changed until then.
    EXPECT_EQ(form->windowTitle(), "Glimwick");
    EXPECT_TRUE(form->RichTextBox->toPlainText().isEmpty());

    // The next command runs as usual.
    form->RichTextBox->setPlainText("more");
    form->FileNewItem->trigger();
    EXPECT_TRUE(form->RichTextBox->toPlainText().isEmpty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace glimwick
