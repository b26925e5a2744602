/*
 * Overloads that GoogleTest finds by argument-dependent lookup, so each stands in its type's
 * namespace, QColor's in the global one. The overload for a format hands its colour, if set, to
 * the one for Rgb.
 */
#pragma once

#include <QColor>
#include <ostream>

#include "platform/core/CharacterFormat.h"

namespace glimwick {

// Lets GoogleTest show colours and character formats readably.
inline void PrintTo(const Rgb& rgb, std::ostream* out) {
    *out << "rgb(" << int(rgb.red) << "," << int(rgb.green) << "," << int(rgb.blue) << ")";
}

inline void PrintTo(const CharacterFormat& f, std::ostream* out) {
    *out << '"' << f.face << "\" " << f.pointSize << "pt" << (f.bold ? " bold" : "")
         << (f.italic ? " italic" : "") << (f.underline ? " underline" : "")
         << (f.strikeOut ? " strike-out" : "") << " charset " << f.charset << " colour ";
    // An unset colour prints as a word of its own, which keeps it apart from black, rgb(0,0,0).
    if (f.colour)
        PrintTo(*f.colour, out);
    else
        *out << "automatic";
}

}  // namespace glimwick

inline void PrintTo(const QColor& colour, std::ostream* out) {
    *out << colour.name().toStdString();
}
