#pragma once

#include <QDialog>

#include "platform/qt/CommandDispatcher.h"
#include "platform/qt/MessageDialogs.h"
#include "ui_About.h"

namespace glimwick {

// The About window: the program's name, version and help text. Made anew for
// every opening and destroyed when it closes, so it keeps no state.
class TAboutBox : public QDialog, public Ui::TAboutBox {
    Q_OBJECT

public:
    // The handlers run through the owner's dispatcher, so a failure ends in the
    // error box instead of crossing Qt's event loop.
    TAboutBox(QWidget* owner, MessageDialogs& messages, const CommandDispatcher& dispatcher);

public slots:
    void OKButtonClick(QObject* sender);
    void ProductNameClick(QObject* sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    MessageDialogs& messages_;
    const CommandDispatcher& dispatcher_;
};

}  // namespace glimwick
