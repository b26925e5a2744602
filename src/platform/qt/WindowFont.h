#pragma once

#include <QFont>

namespace glimwick {

// The windows' font at a character height in pixels. Heights rather than
// point sizes: points would follow the screen's DPI while every other size of
// the windows stays in pixels. Where "MS Sans Serif" is missing, fontconfig
// picks the face that stands in for it.
inline QFont windowFont(int pixelHeight) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelHeight);
    return font;
}

}  // namespace glimwick
