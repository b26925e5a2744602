#pragma once

#include <QFlags>
#include <QString>

namespace glimwick {

enum class MessageKind { Error, Information, Confirmation };

// In the order the buttons stand, left to right.
enum class MessageButton { Yes = 1, No = 2, Ok = 4, Cancel = 8 };
Q_DECLARE_FLAGS(MessageButtons, MessageButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MessageButtons)

struct MessageRequest {
    MessageKind kind = MessageKind::Information;
    QString caption;
    QString text;
    MessageButtons buttons = MessageButton::Ok;
};

// The seam through which commands show message boxes; tests script answers.
class MessageDialogs {
public:
    virtual ~MessageDialogs() = default;
    // Returns the button chosen; closing the box answers Cancel.
    virtual MessageButton ask(const MessageRequest& request) = 0;
};

// The real message box: modal, centred on the screen, text wrapped at half
// the screen's width; Enter answers OK or else Yes, Escape answers Cancel,
// else No, else OK.
class QtMessageDialogs : public MessageDialogs {
public:
    MessageButton ask(const MessageRequest& request) override;
};

MessageButton defaultButton(MessageButtons buttons);
MessageButton escapeButton(MessageButtons buttons);
QString buttonCaption(MessageButton button);

// The conventions every command shares.
MessageButton askConfirmation(MessageDialogs& dialogs, const QString& text, MessageButtons buttons);
void showInformation(MessageDialogs& dialogs, const QString& text);
void showError(MessageDialogs& dialogs, const QString& title, const QString& message);

// The error box's text: the message, with a full stop added when it ends in a
// character above "." (a letter, a digit, "?"), but not after ".", "!" or ")".
QString errorBoxText(const QString& message);

// The application title from the executable's path: its file name up to the
// first ".", the first character as it is and the rest in lower case.
QString applicationTitle(const QString& executablePath);

}  // namespace glimwick
