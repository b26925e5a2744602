#pragma once

#include <QColor>
#include <array>
#include <optional>

namespace glimwick {

// The 16 custom colour slots of a colour dialog; white stands in an
// undefined slot.
using ColourSlots = std::array<QColor, 16>;

inline ColourSlots noCustomColours() {
    ColourSlots colours;
    colours.fill(QColor(Qt::white));
    return colours;
}

// What a colour dialog shows when it opens, and what it hands back on OK.
struct ColourChoice {
    QColor colour;
    ColourSlots customColours = noCustomColours();
};

// The seam through which commands ask for a colour; tests script answers.
class ColourDialogs {
public:
    virtual ~ColourDialogs() = default;
    // preset: the colour to preselect and the custom colours to offer.
    // Empty when the user cancels.
    virtual std::optional<ColourChoice> ask(const ColourChoice& preset) = 0;
};

// Qt's own colour dialog, not the desktop's, so that it can be placed.
class QtColourDialogs : public ColourDialogs {
public:
    std::optional<ColourChoice> ask(const ColourChoice& preset) override;
};

// A colour dialog that remembers, for the run, the colour confirmed at its
// last OK (black until then) and its own custom colours. It is never preset
// from the colours the window happens to have.
class ColourDialog {
public:
    // True when the user chose a colour; Colour and CustomColours then hold
    // the choice. Cancel leaves both as they were.
    bool Execute(ColourDialogs& dialogs);

    QColor Colour{Qt::black};
    ColourSlots CustomColours = noCustomColours();
};

}  // namespace glimwick
