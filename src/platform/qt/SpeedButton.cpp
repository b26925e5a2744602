#include "platform/qt/SpeedButton.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <algorithm>

namespace glimwick {
namespace {
// Owned by the application, so that its timer goes before the event loop.
QPointer<SpeedButtonHints> theHints;
}  // namespace

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize({20, 20});
}

TSpeedButton::~TSpeedButton() {
    // A button may go while its hint is due or shown.
    if (theHints)
        theHints->left(*this);
}

bool TSpeedButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            SpeedButtonHints::instance().entered(*this);
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            SpeedButtonHints::instance().left(*this);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            SpeedButtonHints::instance().pressed();
            break;
        case QEvent::ToolTip:
            // The hint comes on our own timing, never from Qt's tooltip.
            return true;
        default:
            break;
    }
    return QToolButton::event(event);
}

SpeedButtonHints& SpeedButtonHints::instance() {
    if (!theHints) {
        theHints = new SpeedButtonHints;
        theHints->setParent(QCoreApplication::instance());
    }
    return *theHints;
}

SpeedButtonHints::SpeedButtonHints() {
    clock_.start();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SpeedButtonHints::update);
}

void SpeedButtonHints::entered(TSpeedButton& button) {
    schedule_.enter(&button, now());
    update();
}

void SpeedButtonHints::left(TSpeedButton& button) {
    schedule_.leave(&button);
    // Entering the next button belongs to the same pointer move; if none
    // follows before the event loop turns, the pointer went elsewhere.
    QTimer::singleShot(0, this, [this] { schedule_.settle(); });
    update();
}

void SpeedButtonHints::pressed() {
    schedule_.cancel();
    update();
}

void SpeedButtonHints::update() {
    const HintSchedule::Time time = now();
    schedule_.advance(time);
    auto* wanted = static_cast<TSpeedButton*>(const_cast<void*>(schedule_.showing()));
    if (wanted != shown_) {
        shown_ = wanted;
        if (wanted) {
            QToolTip::showText(QCursor::pos(), wanted->hint(), wanted, {},
                               int(schedule_.delays().display));
        } else {
            QToolTip::hideText();
        }
    }
    if (const auto next = schedule_.nextChange())
        timer_.start(int(std::max<HintSchedule::Time>(0, *next - time)));
    else
        timer_.stop();
}

}  // namespace glimwick
