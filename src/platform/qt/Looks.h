#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

#include "platform/core/CharacterFormat.h"

class QWidget;

// Fonts and colours: of the windows, and of the document's format on Qt.
namespace glimwick {

// Every size of the windows is in pixels of a screen of this many per inch.
inline constexpr int ScreenDotsPerInch = 96;

// The windows' font at a character height in pixels. Heights rather than
// point sizes: points would follow the screen's DPI while every other size of
// the windows stays in pixels. Where "MS Sans Serif" is missing, fontconfig
// picks the face that stands in for it.
QFont windowFont(int pixelHeight);

// The font of a character format on a device of that many pixels per inch.
QFont fontOf(const CharacterFormat& format, int dotsPerInch = ScreenDotsPerInch);

// The colour the format's text is drawn in: its fixed colour, or the
// system's window-text colour for the automatic one.
QColor textColourOf(const CharacterFormat& format);

QColor toQColor(Rgb rgb);
Rgb toRgb(const QColor& colour);

// Gives a widget a colour of its own for one role.
void setOwnColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour);

}  // namespace glimwick
