#include "platform/qt/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace glimwick {
namespace {

// Centres the window's frame horizontally on its screen, and leaves the
// given share of the free height above it; never past the screen's corner.
void placeOnScreen(QWidget& window, int shareAbove) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QSize size = window.frameGeometry().size();
    // move() places the frame's corner, wherever the window manager draws it.
    window.move(area.x() + std::max(0, (area.width() - size.width()) / 2),
                area.y() + std::max(0, (area.height() - size.height()) / shareAbove));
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
    placeOnScreen(window, 3);
}

void centreOnScreen(QWidget& window) {
    placeOnScreen(window, 2);
}

void placeWhenShown(QWidget& window, void (*place)(QWidget&)) {
    window.installEventFilter(new PlaceOnShow(window, place));
}

}  // namespace glimwick
