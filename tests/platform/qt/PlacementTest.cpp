/*
 * Shows a window for each row of a table and compares where its frame's top left corner lands with
 * a worked position. The placing function is handed over before the window is shown.
 */
#include "platform/qt/Placement.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "app/support/TestScreen.h"

namespace glimwick {
namespace {

TEST(Placement, PutsTheFrameWhereTheRulesSay) {
    ASSERT_EQ(testing::testScreenArea(), testing::TestScreen);
    const struct {
        const char* rule;
        void (*place)(QWidget&);
        QSize size;  // of the window; its frame is 4 pixels larger
        // Corners follow from the frame on an 800x800 screen: 196x96 makes 200x100, so (800 - 200)
        // / 2 = 300 and (800 - 100) / 2 = 350. System dialogs leave a third of the spare height
        // above: (800 - 110) / 3 = 230.
        QPoint corner;
    } rows[] = {
        {"centred", centreOnScreen, {196, 96}, {300, 350}},
        {"centred, odd", centreOnScreen, {197, 97}, {299, 349}},
        {"centred, the screen's size", centreOnScreen, {796, 796}, {0, 0}},
        {"centred, larger than the screen", centreOnScreen, {900, 1000}, {0, 0}},
        {"system dialog", placeLikeSystemDialog, {196, 106}, {300, 230}},
        {"system dialog, full width", placeLikeSystemDialog, {796, 196}, {0, 200}},
        {"system dialog, too tall", placeLikeSystemDialog, {296, 900}, {250, 0}},
    };
    for (const auto& row : rows) {
        QWidget window;
        window.resize(row.size);
        placeWhenShown(window, row.place);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.frameGeometry().topLeft(), row.corner) << row.rule;
    }
}

}  // namespace
}  // namespace glimwick
