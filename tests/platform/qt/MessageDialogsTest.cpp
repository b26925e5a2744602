/*
 * Checks the wording helpers for error texts and titles on plain strings, then opens real message
 * boxes and reads them from inside. A modal call does not return until its box is answered, so
 * each test first hands whenModalShows a handler and only then makes the call. The handler copies
 * what it needs from the live box into locals of the test and answers it, which lets the call
 * return. The expectations then run on those copies.
 */
#include "platform/qt/MessageDialogs.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "app/support/Modal.h"
#include "app/support/QStringPrinter.h"
#include "app/support/TestScreen.h"

namespace glimwick {

// GoogleTest finds this by argument-dependent lookup, so it stands outside the unnamed namespace;
// a failed comparison then prints the button's caption.
void PrintTo(MessageButton button, std::ostream* out) {
    *out << buttonCaption(button).toStdString();
}

namespace {

using testing::whenModalShows;

// A full stop is added when the last character's code is above that of the full stop itself
// (0x2E). So "a/" (0x2F) becomes "a/.", while "a-" (0x2D), "(a)" and a trailing space stay as they
// are, as does a text that already ends in a full stop. An empty text stays empty.
TEST(ErrorBoxText, EndsWithAFullStopAfterCharactersAboveIt) {
    const struct {
        const char* message;
        const char* text;
    } rows[] = {
        {"", ""},         {"abc", "abc."}, {"x?", "x?."},        {"end.", "end."},
        {"wow!", "wow!"}, {"(a)", "(a)"},  {"9", "9."},          {"a-", "a-"},
        {"a/", "a/."},    {"Z", "Z."},     {"trail ", "trail "}, {"I/O error 5", "I/O error 5."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(errorBoxText(row.message), row.text) << row.message;
    // A last character beyond ASCII counts as above the full stop too.
    EXPECT_EQ(errorBoxText(QString::fromUtf8("caf\u00e9")), QString::fromUtf8("caf\u00e9."));
}

// Directories go first, so the dot in "./Tools.d/Run" does not cut the title. The first character
// keeps its case and the rest is lowered: "gLIM" gives "glim", "GLIMWICK" gives "Glimwick". A name
// that starts with a dot has nothing before it and gives an empty title.
TEST(ApplicationTitle, IsTheFileNameUpToItsFirstDotInLowerCaseButTheFirstCharacter) {
    const struct {
        const char* path;
        const char* title;
    } rows[] = {
        {"SALVAGE.EXE", "Salvage"},      {"glimwick", "glimwick"},
        {"/usr/bin/my.prog.x", "my"},    {"/opt/GlimWick/GLIMWICK", "Glimwick"},
        {"/usr/local/bin/gLIM", "glim"}, {"./Tools.d/Run", "Run"},
        {"/usr/bin/.hidden", ""},        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(applicationTitle(row.path), row.title) << row.path;
}

// What a shown message box looks like.
struct Seen {
    QString caption;
    QString text;
    std::vector<QString> buttons;  // left to right
    QString defaultButton;
    bool criticalIcon = false, questionIcon = false, informationIcon = false;
    bool appModal = false;
};

// Relies on the box naming its labels "Message" and "Icon": findChild returns null for a missing
// name, and the result is used unchecked.
Seen look(QWidget& box) {
    Seen seen;
    seen.caption = box.windowTitle();
    seen.text = box.findChild<QLabel*>("Message")->text();
    auto buttons = box.findChildren<QPushButton*>();
    // findChildren does not promise the order on screen, so the buttons are sorted by position.
    // x() is relative to the parent, which suits buttons that share one.
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    for (QPushButton* button : buttons) {
        seen.buttons.push_back(button->text());
        if (button->isDefault())
            seen.defaultButton = button->text();
    }
    const QImage icon = box.findChild<QLabel*>("Icon")->pixmap().toImage();
    // The icon is recognised by its pixels, so the standard icons must be rendered at the size the
    // box uses. Two icons that a style draws alike would set both flags.
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    auto is = [&](QStyle::StandardPixmap which) {
        return icon == box.style()->standardIcon(which).pixmap(side, side).toImage();
    };
    seen.criticalIcon = is(QStyle::SP_MessageBoxCritical);
    seen.questionIcon = is(QStyle::SP_MessageBoxQuestion);
    seen.informationIcon = is(QStyle::SP_MessageBoxInformation);
    seen.appModal = box.windowModality() == Qt::ApplicationModal;
    return seen;
}

// How the user answers.
enum class Answer { Enter, Escape, CloseBox, ClickNo };

void answer(QWidget& box, Answer how) {
    // No widget may hold the focus, for instance when the window is not active; the key then goes
    // to the box itself.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &box;
    switch (how) {
        case Answer::Enter:
            QTest::keyClick(focus, Qt::Key_Return);
            break;
        case Answer::Escape:
            QTest::keyClick(focus, Qt::Key_Escape);
            break;
        case Answer::CloseBox: {
            QCloseEvent event;
            // The close event goes to the native window, the way a click on the frame's close box
            // arrives, and not straight to the widget.
            QCoreApplication::sendEvent(box.windowHandle(), &event);
            break;
        }
        case Answer::ClickNo:
            // Only for boxes that offer a "No" button, which is looked up by object name.
            QTest::mouseClick(box.findChild<QPushButton*>("No"), Qt::LeftButton);
            break;
    }
}

// Enter takes OK if it is offered, otherwise Yes. Escape takes Cancel if it is offered, otherwise
// No. The close box gives Cancel even where no such button exists, as in the Yes and No row. The
// captions come in a fixed order, whatever the order in which the flags were combined.
TEST(MessageBox, ButtonsKeysAndCloseBoxAnswerByTheRules) {
    using B = MessageButton;
    const MessageButtons yesNoCancel = B::Yes | B::No | B::Cancel;
    const struct {
        MessageButtons buttons;
        Answer how;
        MessageButton expected;
        std::vector<QString> captions;
    } rows[] = {
        {yesNoCancel, Answer::Enter, B::Yes, {"&Yes", "&No", "Cancel"}},
        {yesNoCancel, Answer::Escape, B::Cancel, {"&Yes", "&No", "Cancel"}},
        {yesNoCancel, Answer::CloseBox, B::Cancel, {"&Yes", "&No", "Cancel"}},
        {yesNoCancel, Answer::ClickNo, B::No, {"&Yes", "&No", "Cancel"}},
        {B::Yes | B::No, Answer::Enter, B::Yes, {"&Yes", "&No"}},
        {B::Yes | B::No, Answer::Escape, B::No, {"&Yes", "&No"}},
        {B::Yes | B::No, Answer::CloseBox, B::Cancel, {"&Yes", "&No"}},
        {B::Ok | B::Cancel, Answer::Enter, B::Ok, {"OK", "Cancel"}},
        {B::Ok | B::Cancel, Answer::Escape, B::Cancel, {"OK", "Cancel"}},
        {B::Cancel | B::Ok | B::No | B::Yes, Answer::Enter, B::Ok, {"&Yes", "&No", "OK", "Cancel"}},
        {B::Cancel | B::Ok | B::No | B::Yes,
         Answer::Escape,
         B::Cancel,
         {"&Yes", "&No", "OK", "Cancel"}},
    };
    QtMessageDialogs dialogs;
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << int(row.buttons) << " answered " << int(row.how));
        Seen seen;
        whenModalShows([&](QWidget& box) {
            seen = look(box);
            answer(box, row.how);
        });
        EXPECT_EQ(askConfirmation(dialogs, "Overwrite?", row.buttons), row.expected);
        EXPECT_EQ(seen.buttons, row.captions);
        // The default button is the one that Enter picks in the rows above.
        EXPECT_EQ(seen.defaultButton, row.buttons.testFlag(B::Ok) ? "OK" : "&Yes");
        EXPECT_EQ(seen.caption, "Confirm");
        EXPECT_EQ(seen.text, "Overwrite?");
        EXPECT_TRUE(seen.questionIcon);
        EXPECT_TRUE(seen.appModal);
    }
}

TEST(MessageBox, NoticeAndErrorHaveOneOkButton) {
    QtMessageDialogs dialogs;
    // With a single button, each of these ways must close the box, or the call would not return.
    for (const Answer how : {Answer::Enter, Answer::Escape, Answer::CloseBox}) {
        Seen notice, error;
        whenModalShows([&](QWidget& box) {
            notice = look(box);
            answer(box, how);
        });
        showInformation(dialogs, "Saved");
        whenModalShows([&](QWidget& box) {
            error = look(box);
            answer(box, how);
        });
        showError(dialogs, "Salvage", "File not found");

        EXPECT_EQ(notice.caption, "Information");
        EXPECT_EQ(notice.text, "Saved");
        EXPECT_EQ(notice.buttons, std::vector<QString>{"OK"});
        EXPECT_TRUE(notice.informationIcon);
        EXPECT_EQ(error.caption, "Salvage");
        // The error text gains its full stop here, while the notice "Saved" above is shown
        // unchanged.
        EXPECT_EQ(error.text, "File not found.");
        EXPECT_EQ(error.buttons, std::vector<QString>{"OK"});
        EXPECT_TRUE(error.criticalIcon);
        EXPECT_FALSE(error.questionIcon);
        EXPECT_TRUE(error.appModal);
    }
}

TEST(MessageBox, WrapsAtHalfTheScreenAndOpensCentred) {
    // The pixel limits below hold only for this screen size, so the test stops at once on another
    // one.
    ASSERT_EQ(testing::testScreenArea(), testing::TestScreen);
    testing::Room room{};
    QRect label;
    int lineHeight = 0;
    whenModalShows([&](QWidget& box) {
        // Measured while the box is still open, since its place on the screen is gone after the
        // answer.
        room = testing::roomAround(box);
        auto* message = box.findChild<QLabel*>("Message");
        label = message->geometry();
        lineHeight = message->fontMetrics().lineSpacing();
        answer(box, Answer::Enter);
    });
    QtMessageDialogs dialogs;
    showInformation(dialogs, QString("A long notice that goes on. ").repeated(40));
    EXPECT_LE(label.width(), 400);
    // The lower limit catches a text that wraps far too early and gives a narrow, tall box.
    EXPECT_GT(label.width(), 360);
    EXPECT_GE(label.height(), 3 * lineHeight);
    // One pixel of difference is allowed, because an odd remainder cannot be split evenly.
    EXPECT_NEAR(room.left, room.right, 1);
    EXPECT_NEAR(room.above, room.below, 1);
}

// What a shown message box's text takes.
struct TextPlace {
    QRect frame, label;
    QFont font;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Runs show, which must open a message box, and returns the geometry, font and text its label had
// on screen. The box is answered with Enter, so show comes back by itself.
TextPlace placeOfText(const std::function<void(QtMessageDialogs&)>& show) {
    TextPlace place;
    whenModalShows([&](QWidget& box) {
        place.frame = box.frameGeometry();
        auto* message = box.findChild<QLabel*>("Message");
        place.label = message->geometry();
        place.font = message->font();
        place.text = message->text();
        place.format = message->textFormat();
        answer(box, Answer::Enter);
    });
    QtMessageDialogs dialogs;
    show(dialogs);
    return place;
}

// The desktop may give labels a font of their own, which a label only takes
// once it is polished; the width must be measured in that font.
TEST(MessageBox, ShortQuestionStaysOnOneLineInTheLabelsOwnFont) {
    const QFont normal = QApplication::font();
    QFont large = normal;
    large.setPixelSize(16);
    QApplication::setFont(large, "QLabel");
    const QString text = "OK to overwrite /srv/reports/recovered.rtf";
    const TextPlace place = placeOfText([&](QtMessageDialogs& dialogs) {
        askConfirmation(dialogs, text, MessageButton::Yes | MessageButton::No);
    });
    // The label font is global to the application. It is put back before the first check, as a
    // failed ASSERT leaves the test at once and later tests would inherit the large font.
    QApplication::setFont(normal, "QLabel");
    // Without the 16-pixel font in the label, the width check below would prove nothing about it.
    ASSERT_EQ(place.font.pixelSize(), 16);
    const QFontMetrics metrics(place.font);
    EXPECT_GE(place.label.width(), metrics.horizontalAdvance(text));
    // Less than two line spacings high means that the text did not wrap.
    EXPECT_LT(place.label.height(), 2 * metrics.lineSpacing());
}

// A name too long for half the screen wraps inside itself, as plain text.
TEST(MessageBox, LongNameWrapsInsteadOfBeingClipped) {
    // The run of 240 letters offers no place to break between words, and the "<b>" would vanish if
    // the text were read as markup.
    const QString name = "/srv/<b>" + QString(240, 'n') + ".rtf";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const TextPlace place = placeOfText([&](QtMessageDialogs& dialogs) {
        showError(dialogs, "Salvage", "Cannot create file " + name);
    });
    EXPECT_EQ(place.text, "Cannot create file " + name + ".");
    EXPECT_EQ(place.format, Qt::PlainText);
    EXPECT_LE(place.label.width(), screen.width() / 2);
    EXPECT_TRUE(screen.contains(place.frame));
    // At least as many lines as the name's characters need at that width.
    const QFontMetrics metrics(place.font);
    // The division rounds down and one line is added: a name 1000 pixels long in a label of 400
    // gives 2 + 1 = 3 lines. The words before the name are not counted, so this is a lower limit.
    const int lines = metrics.horizontalAdvance(name) / place.label.width() + 1;
    EXPECT_GE(place.label.height(), lines * metrics.lineSpacing());
}

}  // namespace
}  // namespace glimwick
