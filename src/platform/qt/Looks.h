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

// The character heights of the windows' fonts, in pixels. Heights rather
// than point sizes: points would follow the screen's DPI while every other
// size of the windows stays in pixels.
inline constexpr int WindowFontHeight = 11;  // the windows' own font, 8 points
inline constexpr int LargeFontHeight = 19;   // the banner, the About window's version lines
inline constexpr int TitleFontHeight = 24;   // the About window's product name

// The windows' font at a character height in pixels.
QFont windowFont(int pixelHeight);

// Where this machine lacks the face the windows ask for ("MS Sans Serif"),
// Qt draws it in a Debian face whose letters are as wide, so that texts
// written for it (the About window's help text) keep their lines. Call once
// the application object exists.
void useStandInFaces();

// The font of a character format on a device of that many pixels per inch.
QFont fontOf(const CharacterFormat& format, int dotsPerInch = ScreenDotsPerInch);
// The same in points, as font dialogs show it.
QFont pointFontOf(const CharacterFormat& format);

// The colour the format's text is drawn in: its fixed colour, or the
// system's window-text colour for the automatic one.
QColor textColourOf(const CharacterFormat& format);

QColor toQColor(Rgb rgb);
Rgb toRgb(const QColor& colour);

// Gives a widget a fixed colour of its own for one role.
void setOwnColour(QWidget& widget, QPalette::ColorRole role, const QColor& colour);
// Gives a widget the system's button-face colour as its own window colour,
// following the system's palette while the program runs, until
// setOwnColour gives it a fixed one.
void setButtonFaceColour(QWidget& widget);

}  // namespace glimwick
