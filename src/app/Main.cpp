#include "app/Main.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QImage>
#include <QMenuBar>

#include "app/CommandTable.h"
#include "platform/qt/Looks.h"
#include "platform/qt/MessageDialogs.h"
#include "platform/qt/Placement.h"

// The pictures are compiled into this static library; nothing would pull them
// into a program without an explicit reference.
static void loadPictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace glimwick {

TGlimwickForm1* GlimwickForm1 = nullptr;

namespace {

constexpr QSize kClientSize(592, 380);

// A button bitmap holds the normal image and the greyed one side by side; the
// colour of its bottom-left pixel is transparent.
QIcon speedButtonIcon(const QString& resource) {
    QImage image(resource);
    if (image.isNull())
        return {};
    const int side = image.height();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, side - 1))));
    QIcon icon;
    icon.addPixmap(pixmap.copy(0, 0, side, side), QIcon::Normal);
    icon.addPixmap(pixmap.copy(side, 0, side, side), QIcon::Disabled);
    return icon;
}

}  // namespace

TGlimwickForm1::TGlimwickForm1(Dialogs dialogs, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs),
      dispatcher_([this](const QString& message) { showFailure(message); }) {
    loadPictures();
    setupUi(this);
    // An item captioned "-" is a separator; the caption itself is not shown.
    for (QAction* action : findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("-")) {
            action->setSeparator(true);
            action->setText({});
        }
    }

    setFont(windowFont(WindowFontHeight));
    Panel4->setFont(windowFont(LargeFontHeight));
    // Each panel keeps a colour of its own, so that recolouring the window
    // reaches a panel only where a command says so.
    setButtonFaceColour(*this);
    for (QWidget* panel : {static_cast<QWidget*>(SpeedBar), static_cast<QWidget*>(Panel1),
                           static_cast<QWidget*>(Panel2), static_cast<QWidget*>(Panel3),
                           static_cast<QWidget*>(Panel4)}) {
        setButtonFaceColour(*panel);
    }
    RichTextBox->setWordWrap(MenuWrap->isChecked());
    setFocusProxy(RichTextBox);
    RichTextBox->setFocus();

    bindCommands();
    resize(kClientSize.width(),
           kClientSize.height() + menuBar()->heightForWidth(kClientSize.width()));
    placeWhenShown(*this, centreOnScreen);
}

void TGlimwickForm1::bindCommands() {
    for (const CommandBinding& row : CommandTable) {
        TSpeedButton* button = row.button ? this->*row.button : nullptr;
        if (button) {
            button->setIcon(speedButtonIcon(
                QStringLiteral(":/pictures/%1.xpm").arg(QLatin1StringView(row.name))));
        }
        dispatcher_.bind(this->*row.item, button, [this, command = row.command](QObject* sender) {
            (this->*command)(sender);
        });
    }
}

void TGlimwickForm1::showFailure(const QString& message) {
    showError(*dialogs_.messages, applicationTitle(QCoreApplication::applicationFilePath()),
              message);
}

ImportSet TGlimwickForm1::importSet() const {
    return MenuImp2->isChecked() ? ImportSet::LetterSet : ImportSet::PrintableSet;
}

ImportMode TGlimwickForm1::importMode() const {
    return MenuUnpack->isChecked() ? ImportMode::UnpackDocuments : ImportMode::SalvageBytes;
}

}  // namespace glimwick
