/*
 * Builds the About window and routes its input. The constructor creates the widgets, gives them
 * fonts, fills in the help text and then installs the event filters and the button connection.
 * Clicks on the OK button and on the product name both go through the owner's dispatcher, whose
 * handlers close the dialog or show the origin of the name. Key presses take two routes: the
 * filter sees those meant for the help text first, and keyPressEvent handles those that reach the
 * dialog itself.
 */
#include "app/About.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStringList>
#include <iterator>

#include "platform/qt/Looks.h"
#include "platform/qt/Placement.h"

namespace glimwick {
namespace {

// One entry per line. The blanks at the ends of some lines and the spelling
// are the text's own.
constexpr const char* kHelpText[] = {
    "1   Introduction",
    "2   Using the program",
    "3   Poblems",
    "4   Credits",
    "",
    "---",
    "",
    "1.  Introduction",
    "",
    "This is a free program that loads text from any file - be it an executable,",
    "picture, archive, or word processor document.  This is especially useful",
    "when a file becomes slightly corrupted - when word processor will not",
    "load the file at all, you can use this program to save the text from it.",
    "",
    "How this program works is simple.  As it loads a file it discards any ",
    "characters that aren't plain text ('control characters' that when corrupted",
    "will usually cause your word proccessor to do messy things). ",
    "",
    "It belongs to the \"Glimwick\" family of small utilities - and as such has all",
    "the basics required, is very reliable, and with none of the bloated fancy",
    "features that you'd never use anyway.  ",
    "",
    "This program was written in C++ with Qt, and is freeware.",
    "Distribute widely!",
    "",
    "",
    "2.  Using the program",
    "",
    "To run this program:",
    "",
    "Go to File->Open and choose the file. Click OK.",
    "Go to File->Save and choose a file name to save as. Click OK.",
    "",
    "Done!",
    "",
    "You'll notice the text that is retreived appear in the main text box. You ",
    "can edit this if you like, say to remove any corrupted text you can see.",
    "",
    "Features of the program:",
    "",
    "Configurable colours - in the Options menu.",
    "Configurable fonts - in the Options menu.",
    "Adjustable word wrap - in the Options menu.",
    "",
    "",
    "3.  Problems",
    "",
    "None known as of yet.",
    "",
    "Suggestions and problem reports to the issue tracker (see below)",
    "",
    "",
    "4.  Credits",
    "",
    "Much credit goes to the makers of the C++ compilers and of Qt,",
    "for their fine programming software.",
    "",
    "",
    "The Glimwick project",
    "Issues and suggestions: the Glimwick issue tracker",
    "",
    "Made with C++ and Qt",
};
// Adjacent string literals join silently, so a comma lost between two lines would merge them; the
// changed count then stops the build.
static_assert(std::size(kHelpText) == 62);

constexpr const char* kNameOrigin =
    "The name joins \"glim\", an old word for a small light, and \"wick\": a little light "
    "for finding the text hidden in a file.";

QString helpText() {
    QStringList lines;
    for (const char* line : kHelpText)
        lines << QString::fromLatin1(line);
    // The break goes between lines only: empty entries become blank lines, and the last line has
    // none after it.
    return lines.join(u'\n');
}

// A dialog frame carries no icon; without one of its own the window would
// show the application's.
QIcon noIcon() {
    QPixmap blank(16, 16);
    // A new pixmap's contents are undefined until it is filled.
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner, MessageDialogs& messages, const CommandDispatcher& dispatcher)
    : QDialog(owner), messages_(messages), dispatcher_(dispatcher) {
    // This creates the child widgets, so it has to come before every line that names one.
    setupUi(this);
    // CustomizeWindowHint drops the default window decorations, leaving just the title and the
    // close button listed here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(noIcon());

    setFont(windowFont(WindowFontHeight));
    ProductName->setFont(windowFont(TitleFontHeight));
    Version->setFont(windowFont(LargeFontHeight));
    Label1->setFont(windowFont(LargeFontHeight));
    // A label's size follows its font, so this waits until the fonts above are set; otherwise
    // larger text could be cut off.
    for (QLabel* label : {ProductName, Version, Label1})
        label->adjustSize();

    setButtonFaceColour(*this);

    Memo1->setPlainText(helpText());
    Memo1->setFocus();

    // A QLabel has no clicked signal, so clicks on the name are picked out in eventFilter.
    ProductName->installEventFilter(this);
    Memo1->installEventFilter(this);
    connect(OKButton, &QPushButton::clicked, this,
            [this] { dispatcher_.run([this](QObject* s) { OKButtonClick(s); }, OKButton); });
    placeWhenShown(*this, centreOnScreen);
}

void TAboutBox::OKButtonClick(QObject*) {
    // Ends the exec() that shows the dialog and hides the window; the caller that made the dialog
    // destroys it.
    done(QDialog::Accepted);
}

void TAboutBox::ProductNameClick(QObject*) {
    showInformation(messages_, QString::fromLatin1(kNameOrigin));
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    // Enter belongs to the help text while it has the focus, as in any
    // multi-line box, not to the OK button.
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // True swallows the key, so neither the text box nor the dialog's default button gets it.
        // Other keys return false and reach the text box as usual.
        return key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    if (watched == ProductName && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A click ends over the label it started on, as a button's does.
        if (mouse->button() == Qt::LeftButton &&
            ProductName->rect().contains(mouse->position().toPoint())) {
            dispatcher_.run([this](QObject* s) { ProductNameClick(s); }, ProductName);
            // The click is used up here; a release with another button, or outside the label,
            // falls through to the base class.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog would reject the dialog on Escape, so that key is dropped before the base class sees it.
// Other keys keep their usual effect.
void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // There is no cancel button, so Escape closes nothing.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

}  // namespace glimwick
