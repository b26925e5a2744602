/*
 * Drives the progress window directly, with no file being read or saved. A delay of zero makes it
 * due at once; update() then feeds it a step, and the QProgressDialog behind it is inspected. The
 * result of update() is what a task acts on: true means go on, false means the user asked to stop.
 * One test tries the ways of asking, the other checks the texts and the bar.
 */
#include "app/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include "support/QStringPrinter.h"

namespace glimwick {
namespace {

// Cancel, Escape and the close box ask the task to stop, but only while the
// task says it can: a save past the point where the old file is touched
// goes on, its window staying.
TEST(ProgressWindow, StopIsAskedOnlyWhileTheTaskCanStop) {
    enum class How { Button, Escape, CloseBox };
    for (const How how : {How::Button, How::Escape, How::CloseBox}) {
        SCOPED_TRACE(int(how));
        QWidget owner;
        ProgressWindow progress(&owner, ProgressWindow::Task::Saving, "/srv/a.rtf",
                                std::chrono::milliseconds(0));
        ASSERT_TRUE(progress.due());
        ASSERT_TRUE(progress.update(1, 10, false));
        QProgressDialog* window = progress.window();
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        // A key press only counts as Escape in the dialog once its window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        auto* cancel = window->findChild<QPushButton*>();
        auto ask = [&] {
            switch (how) {
                case How::Button:
                    cancel->click();
                    break;
                case How::Escape:
                    QTest::keyClick(window, Qt::Key_Escape);
                    break;
                case How::CloseBox:
                    window->close();
                    break;
            }
        };
        EXPECT_FALSE(cancel->isEnabled());
        ask();
        EXPECT_TRUE(progress.update(2, 10, false));
        EXPECT_TRUE(window->isVisible());

        // Still true: the request made while stopping was impossible has been dropped, not kept
        // until the task could stop again.
        EXPECT_TRUE(progress.update(3, 10, true));
        EXPECT_TRUE(cancel->isEnabled());
        ask();
        EXPECT_FALSE(progress.update(4, 10, true));
    }
}

TEST(ProgressWindow, ShowsWhatItDoesWithTheFileNameAsPlainText) {
    // A total of 0 stands for an unknown size: the label gives only the bytes so far, and a
    // maximum of 0 makes Qt show a busy bar. With a known total the bar runs to 1000, whatever the
    // size. Saving shows no byte counts.
    const struct {
        ProgressWindow::Task task;
        std::uint64_t done, total;
        const char* title;
        const char* label;
    } rows[] = {
        {ProgressWindow::Task::Reading, 1000, 0, "Open", "Reading <b>x.doc\n1,000 bytes"},
        {ProgressWindow::Task::Reading, 2048, 4096, "Open",
         "Reading <b>x.doc\n2.00 KiB of 4.00 KiB"},
        {ProgressWindow::Task::Saving, 5, 10, "Save", "Saving <b>x.doc"},
    };
    for (const auto& row : rows) {
        QWidget owner;
        ProgressWindow progress(&owner, row.task, "/tmp/<b>x.doc", std::chrono::milliseconds(0));
        ASSERT_TRUE(progress.due());
        progress.update(row.done, row.total, true);
        EXPECT_EQ(progress.window()->windowTitle(), row.title);
        EXPECT_EQ(progress.window()->labelText(), row.label);
        // The name contains a tag on purpose; as rich text the label would swallow it and turn the
        // rest bold.
        EXPECT_EQ(progress.window()->findChild<QLabel*>()->textFormat(), Qt::PlainText);
        EXPECT_EQ(progress.window()->maximum(), row.total > 0 ? 1000 : 0);
    }
}

}  // namespace
}  // namespace glimwick
