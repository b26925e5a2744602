#include "platform/qt/Looks.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

namespace glimwick {

QFont windowFont(int pixelHeight) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelHeight);
    return font;
}

QFont fontOf(const CharacterFormat& format, int dotsPerInch) {
    QFont font(QString::fromStdString(format.face));
    // Points to pixels, rounded to the nearest as the classic MulDiv does.
    font.setPixelSize(std::max(1, (format.pointSize * dotsPerInch + 36) / 72));
    font.setBold(format.bold);
    font.setItalic(format.italic);
    font.setUnderline(format.underline);
    font.setStrikeOut(format.strikeOut);
    return font;
}

QColor textColourOf(const CharacterFormat& format) {
    return format.colour ? toQColor(*format.colour) : QApplication::palette().color(QPalette::Text);
}

QColor toQColor(Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

Rgb toRgb(const QColor& colour) {
    return {std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue())};
}

void setOwnColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette p = widget.palette();
    p.setColor(role, colour);
    widget.setPalette(p);
}

}  // namespace glimwick
