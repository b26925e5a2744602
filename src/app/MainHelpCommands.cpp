// The Help menu.
#include <QPointer>
#include <QScopeGuard>

#include "app/About.h"
#include "app/Main.h"

namespace glimwick {

void TGlimwickForm1::HelpAbout(QObject*) {
    // A new window for every opening, so each starts from its definition. The
    // guard destroys it however the showing ends; the pointer lets it go
    // quietly should its owner have destroyed it first.
    QPointer<TAboutBox> box = new TAboutBox(this, *dialogs_.messages, dispatcher_);
    const auto destroy = qScopeGuard([&box] { delete box; });
    box->exec();
}

}  // namespace glimwick
