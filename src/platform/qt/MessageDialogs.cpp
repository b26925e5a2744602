/*
 * Turns a message request into a modal box and hands back the button that ended it. The helper
 * functions fill in a request and pass it to the MessageDialogs they are given; the Qt one builds
 * a MessageBox, runs it and then reads its answer. Inside the box, button clicks, Escape and the
 * close box all end in done(), which records the answer before the dialog finishes. The message
 * label measures and paints through one layout routine, so the height it asks for matches the
 * lines it draws.
 */
#include "platform/qt/MessageDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

#include "platform/qt/Placement.h"

namespace glimwick {
namespace {

// A set of flags has no order of its own, so the box walks this array to build its row. A button
// left out here would not be shown.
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

// The message: plain text that wraps at word boundaries, and inside a word
// too long for a line (a long file name), which a QLabel would clip.
class MessageText : public QLabel {
public:
    MessageText(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }

    // As wide as the longest line, up to maxWidth, measured in the font the
    // text is drawn in: the style and the desktop may give labels a font of
    // their own, which they only get once polished.
    void fitWidth(int maxWidth) {
        ensurePolished();
        QTextLayout layout;
        // At this width only the text's own line breaks end a line, so the layout's maximum width
        // is that of the longest unwrapped line. It is rounded up below: cutting 120.3 to 120
        // could push the last word onto a new line.
        layOut(layout, QWIDGETSIZE_MAX);
        setFixedWidth(std::min(qCeil(layout.maximumWidth()), maxWidth));
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QTextLayout layout;
        return qCeil(layOut(layout, width));
    }
    // The height follows from the current width, so fitWidth() has to run before the layout asks
    // for this hint.
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        QTextLayout layout;
        layOut(layout, width());
        layout.draw(&painter, QPointF(0, 0));
    }

private:
    // Breaks the text into lines of that width; returns their height.
    qreal layOut(QTextLayout& layout, qreal width) const {
        QString lines = text();
        // QTextLayout takes its text as one paragraph and does not break at a newline; it does
        // break at a line separator.
        lines.replace(u'\n', QChar::LineSeparator);
        layout.setText(lines);
        layout.setFont(font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            // The width decides how much text this line takes, so it must be set before the next
            // createLine(), which starts where this one stopped and gives an invalid line once the
            // text is used up.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            // Three lines of 14 pixels stand at 0, 14 and 28, and the returned height is 42.
            height += line.height();
        }
        layout.endLayout();
        return height;
    }
};

class MessageBox : public QDialog {
public:
    explicit MessageBox(const MessageRequest& request)
        : QDialog(QApplication::activeWindow()), escape_(escapeButton(request.buttons)) {
        setWindowTitle(request.caption);
        setModal(true);
        // This replaces all the window's flags, so the dialog type has to be named again beside
        // the title and close box.
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::MSWindowsFixedSizeDialogHint);

        auto* icon = new QLabel(this);
        icon->setObjectName("Icon");
        const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(iconOf(request.kind)).pixmap(side, side));
        icon->setAlignment(Qt::AlignTop);

        auto* text = new MessageText(request.text, this);
        text->setObjectName("Message");
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        // The label's width is fixed before the layout is built: at most 960 pixels on a screen
        // 1920 wide.
        text->fitWidth(screen->availableGeometry().width() / 2);

        auto* row = new QHBoxLayout;
        row->addWidget(icon);
        row->addWidget(text, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        for (const MessageButton b : kButtonOrder) {
            if (!request.buttons.testFlag(b))
                continue;
            auto* button = new QPushButton(buttonCaption(b), this);
            // The name is the caption without its mnemonic mark, so "&Yes" can be looked up as
            // "Yes".
            button->setObjectName(buttonCaption(b).remove('&'));
            button->setDefault(b == defaultButton(request.buttons));
            // Push buttons in a dialog are auto-default unless told otherwise, and one that gets
            // the focus would take over as the default. Switched off, the default stays with the
            // button chosen above.
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, b] { done(int(b)); });
            buttons->addWidget(button);
        }
        buttons->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(row);
        layout->addLayout(buttons);
        // Keeps the box at the size its contents ask for, so the user cannot resize it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        placeWhenShown(*this, centreOnScreen);
    }

    MessageButton answer() const { return answer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Handled before QDialog sees the key, since QDialog would call reject(), which answers
        // Cancel even in a box with only Yes and No; there Escape has to answer No.
        if (event->key() == Qt::Key_Escape) {
            done(int(escape_));
            return;
        }
        QDialog::keyPressEvent(event);
    }
    // The result is a MessageButton's value, not QDialog's Accepted or Rejected. That is why
    // reject() is overridden too: the inherited one would pass 0, which is no button.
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
            // Cancel leaves the switch for the return below; without a default label, the compiler
            // can warn when a new button has no case.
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
    // The comparison is by character code, so "/" also gets a full stop while a closing quote does
    // not. The empty check comes first because back() needs a character.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString applicationTitle(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    // A name without a dot is kept whole. For "/opt/myEDITOR.bin.old" the cut leaves "myEDITOR"
    // and the result is "myeditor"; a name that starts with a dot gives an empty title.
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

}  // namespace glimwick
