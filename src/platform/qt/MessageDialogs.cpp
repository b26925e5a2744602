#include "platform/qt/MessageDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/Placement.h"

namespace glimwick {
namespace {

constexpr MessageButton kButtonOrder[] = {MessageButton::Yes, MessageButton::No, MessageButton::Ok,
                                          MessageButton::Cancel};

QStyle::StandardPixmap iconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Error:
            return QStyle::SP_MessageBoxCritical;
        case MessageKind::Confirmation:
            return QStyle::SP_MessageBoxQuestion;
        case MessageKind::Information:
            break;
    }
    return QStyle::SP_MessageBoxInformation;
}

class MessageBox : public QDialog {
public:
    explicit MessageBox(const MessageRequest& request)
        : QDialog(QApplication::activeWindow()), escape_(escapeButton(request.buttons)) {
        setWindowTitle(request.caption);
        setModal(true);
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::MSWindowsFixedSizeDialogHint);

        auto* icon = new QLabel(this);
        icon->setObjectName("Icon");
        const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(iconOf(request.kind)).pixmap(side, side));
        icon->setAlignment(Qt::AlignTop);

        auto* text = new QLabel(request.text, this);
        text->setObjectName("Message");
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        // As wide as the longest line, up to half the screen; a wrapping
        // label would otherwise settle for a narrower width of its own.
        int widest = 0;
        for (const QString& line : request.text.split(u'\n'))
            widest = std::max(widest, text->fontMetrics().horizontalAdvance(line) + 1);
        text->setFixedWidth(std::min(widest, screen->availableGeometry().width() / 2));

        auto* row = new QHBoxLayout;
        row->addWidget(icon);
        row->addWidget(text, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        for (const MessageButton b : kButtonOrder) {
            if (!request.buttons.testFlag(b))
                continue;
            auto* button = new QPushButton(buttonCaption(b), this);
            button->setObjectName(buttonCaption(b).remove('&'));
            button->setDefault(b == defaultButton(request.buttons));
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, b] { done(int(b)); });
            buttons->addWidget(button);
        }
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(row);
        layout->addLayout(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        placeWhenShown(*this, centreOnScreen);
    }

    MessageButton answer() const { return answer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            done(int(escape_));
            return;
        }
        QDialog::keyPressEvent(event);
    }
    void done(int result) override {
        answer_ = static_cast<MessageButton>(result);
        QDialog::done(result);
    }
    // The close box.
    void reject() override { done(int(MessageButton::Cancel)); }

private:
    MessageButton escape_;
    MessageButton answer_ = MessageButton::Cancel;
};

}  // namespace

MessageButton defaultButton(MessageButtons buttons) {
    return buttons.testFlag(MessageButton::Ok) ? MessageButton::Ok : MessageButton::Yes;
}

MessageButton escapeButton(MessageButtons buttons) {
    if (buttons.testFlag(MessageButton::Cancel))
        return MessageButton::Cancel;
    if (buttons.testFlag(MessageButton::No))
        return MessageButton::No;
    return MessageButton::Ok;
}

QString buttonCaption(MessageButton button) {
    switch (button) {
        case MessageButton::Yes:
            return QStringLiteral("&Yes");
        case MessageButton::No:
            return QStringLiteral("&No");
        case MessageButton::Ok:
            return QStringLiteral("OK");
        case MessageButton::Cancel:
            break;
    }
    return QStringLiteral("Cancel");
}

MessageButton QtMessageDialogs::ask(const MessageRequest& request) {
    MessageBox box(request);
    box.exec();
    return box.answer();
}

MessageButton askConfirmation(MessageDialogs& dialogs, const QString& text,
                              MessageButtons buttons) {
    return dialogs.ask({MessageKind::Confirmation, QStringLiteral("Confirm"), text, buttons});
}

void showInformation(MessageDialogs& dialogs, const QString& text) {
    dialogs.ask({MessageKind::Information, QStringLiteral("Information"), text, MessageButton::Ok});
}

void showError(MessageDialogs& dialogs, const QString& title, const QString& message) {
    dialogs.ask({MessageKind::Error, title, errorBoxText(message), MessageButton::Ok});
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString applicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

}  // namespace glimwick
