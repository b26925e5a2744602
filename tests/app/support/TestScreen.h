#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace glimwick::testing {

// The screen the window tests run on: Qt's offscreen platform, whose windows
// have a frame 2 pixels wide.
inline const QRect TestScreen(0, 0, 800, 800);

inline QRect testScreenArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The room a window's frame leaves on each side of the test screen.
struct Room {
    int left, right, above, below;
};

inline Room roomAround(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    return {frame.left() - TestScreen.left(), TestScreen.right() - frame.right(),
            frame.top() - TestScreen.top(), TestScreen.bottom() - frame.bottom()};
}

}  // namespace glimwick::testing
