#include "platform/qt/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace glimwick {
namespace {

QRect screenArea(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

void moveFrameTo(QWidget& window, QPoint topLeft) {
    // move() places the frame's corner, wherever the window manager draws it.
    window.move(topLeft);
}

class PlaceOnShow : public QObject {
public:
    PlaceOnShow(QWidget& window, void (*place)(QWidget&)) : QObject(&window), place_(place) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A spontaneous show is the window coming back from the minimised
        // state: it stays where it was.
        if (event->type() == QEvent::Show && !event->spontaneous())
            place_(*static_cast<QWidget*>(watched));
        return false;
    }

private:
    void (*place_)(QWidget&);
};

}  // namespace

void placeLikeSystemDialog(QWidget& window) {
    const QRect area = screenArea(window);
    const QSize size = window.frameGeometry().size();
    moveFrameTo(window, {area.x() + std::max(0, (area.width() - size.width()) / 2),
                         area.y() + std::max(0, (area.height() - size.height()) / 3)});
}

void centreOnScreen(QWidget& window) {
    const QRect area = screenArea(window);
    const QSize size = window.frameGeometry().size();
    moveFrameTo(window, {area.x() + std::max(0, (area.width() - size.width()) / 2),
                         area.y() + std::max(0, (area.height() - size.height()) / 2)});
}

void placeWhenShown(QWidget& window, void (*place)(QWidget&)) {
    window.installEventFilter(new PlaceOnShow(window, place));
}

}  // namespace glimwick
