/*
 * Drives real buttons with simulated mouse moves and presses, and checks both the hint schedule
 * and the tooltip on screen. The hints live in one shared instance that outlasts each test, so the
 * fixture has to leave the pointer off the buttons when it ends. A last test needs no hints: it
 * compares grabbed images of a button at rest, held down and released.
 */
#include "platform/qt/SpeedButton.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolTip>

#include "app/support/QStringPrinter.h"

namespace glimwick {
namespace {

// A bar of buttons standing edge to edge, the last one hidden.
class SpeedButtonHint : public ::testing::Test {
protected:
    SpeedButtonHint() {
        bar.resize(200, 33);
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new TSpeedButton(&bar);
            // Buttons are 25 wide but 24 apart, so neighbours share one pixel column: the first
            // covers x 8 to 32, the second starts at 32. moveTo aims at the middles, 20, 44 and
            // 68.
            buttons[i]->setGeometry(8 + 24 * i, 4, 25, 25);
            buttons[i]->setHint(QStringLiteral("Hint %1").arg(i));
        }
        buttons[2]->hide();
        bar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }
    ~SpeedButtonHint() override {
        // Moves to an empty part of the bar, right of the last button, and lets the events arrive
        // while the bar still exists, so the next test does not begin with a hint pending or
        // showing.
        QTest::mouseMove(&bar, {190, 30});
        QApplication::processEvents();
    }

    const SpeedButtonHints& hints() const { return SpeedButtonHints::instance(); }
    // How long from now until the hint changes, if it will.
    std::optional<HintSchedule::Time> wait() const {
        const auto next = hints().schedule().nextChange();
        if (!next)
            return std::nullopt;
        return *next - hints().now();
    }
    void moveTo(int button) { QTest::mouseMove(&bar, {20 + 24 * button, 16}); }
    static bool hintShown(const QString& text) {
        return QToolTip::isVisible() && QToolTip::text() == text;
    }

    QWidget bar;
    TSpeedButton* buttons[3] = {};
};

TEST_F(SpeedButtonHint, ShowsAfterTheUsualPauseThenStraightOnAfterTheShortOne) {
    EXPECT_EQ(hints().schedule().delays().pause, 500);
    EXPECT_EQ(hints().schedule().delays().shortPause, 50);
    EXPECT_EQ(hints().schedule().delays().display, 2500);

    moveTo(0);
    ASSERT_TRUE(wait().has_value());
    // More than 50 ms left can only be the long pause; the upper bound is loose because time has
    // passed since the move.
    EXPECT_GT(*wait(), 50);
    EXPECT_LE(*wait(), 500);
    EXPECT_EQ(hints().showing(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(hintShown("Hint 0"), 3000);
    EXPECT_EQ(hints().showing(), buttons[0]);
    // It goes when its time is up.
    ASSERT_TRUE(wait().has_value());
    // More than 500 ms left is longer than either pause, so the change now due is the end of the
    // display time.
    EXPECT_GT(*wait(), 500);
    EXPECT_LE(*wait(), 2500);

    moveTo(1);
    EXPECT_EQ(hints().showing(), nullptr);
    ASSERT_TRUE(wait().has_value());
    EXPECT_LE(*wait(), 50);
    QTRY_VERIFY_WITH_TIMEOUT(hintShown("Hint 1"), 3000);
    EXPECT_EQ(hints().showing(), buttons[1]);
}

TEST_F(SpeedButtonHint, LeavingClosesItAndAHiddenButtonHasNone) {
    moveTo(1);
    QTRY_VERIFY_WITH_TIMEOUT(hintShown("Hint 1"), 3000);
    moveTo(2);  // the hidden one: the bar is under the pointer
    EXPECT_EQ(hints().showing(), nullptr);
    EXPECT_FALSE(wait().has_value());
    // The tooltip window may close a little after the schedule has let go of the button, so it is
    // waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 3000);
}

TEST_F(SpeedButtonHint, AClickClosesIt) {
    moveTo(0);
    QTRY_VERIFY_WITH_TIMEOUT(hintShown("Hint 0"), 3000);
    QTest::mousePress(buttons[0], Qt::LeftButton);
    EXPECT_EQ(hints().showing(), nullptr);
    // The pointer still rests on the button, yet no new hint may be due after the press.
    EXPECT_FALSE(wait().has_value());
    QTest::mouseRelease(buttons[0], Qt::LeftButton);
}

TEST_F(SpeedButtonHint, AButtonThatGoesTakesItsHintAlong) {
    moveTo(0);
    ASSERT_TRUE(wait().has_value());
    // Deleted while its pause is still running. A deleted child leaves its parent's list, so the
    // bar will not delete it again.
    delete buttons[0];
    buttons[0] = nullptr;
    EXPECT_EQ(hints().showing(), nullptr);
    EXPECT_FALSE(wait().has_value());
}

// Where the red of the picture lands on the button as drawn.
QRect redArea(const QImage& image) {
    // Starts null and grows to the bounding box of the red pixels; it stays null if there are
    // none.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == Qt::red)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

TEST(SpeedButton, DrawsItsPictureCentredAndPressedInWhileHeld) {
    TSpeedButton button;
    button.resize(25, 25);
    QPixmap picture(20, 20);
    picture.fill(Qt::red);
    button.setIcon(picture);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    const QImage up = button.grab().toImage();
    const QRect area = redArea(up);
    EXPECT_EQ(area.size(), QSize(20, 20));
    // A 20 pixel picture in 25 leaves 5 to share, so the margins may differ by one: with left 2,
    // right is 21 and the other margin 25 - 21 - 1 = 3.
    EXPECT_LE(std::abs(area.left() - (25 - area.right() - 1)), 1) << area.left();
    EXPECT_LE(std::abs(area.top() - (25 - area.bottom() - 1)), 1) << area.top();
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);

    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isDown());
    EXPECT_NE(button.grab().toImage(), up);
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(button.grab().toImage(), up);
}

}  // namespace
}  // namespace glimwick
