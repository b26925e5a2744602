#include "platform/qt/ColourDialogs.h"

#include <QApplication>
#include <QColorDialog>

#include "platform/qt/Placement.h"

namespace glimwick {

bool ColourDialog::Execute(ColourDialogs& dialogs) {
    const auto answer = dialogs.ask({Colour, CustomColours});
    if (!answer)
        return false;
    Colour = answer->colour;
    CustomColours = answer->customColours;
    return true;
}

namespace {

// Qt keeps one set of custom colours for the whole application; each of our
// dialogs lends it its own for the time it is open.
void lendCustomColours(const ColourSlots& colours) {
    for (int i = 0; i < int(colours.size()); ++i)
        QColorDialog::setCustomColor(i, colours[std::size_t(i)]);
}

ColourSlots takeBackCustomColours() {
    ColourSlots colours;
    for (int i = 0; i < int(colours.size()); ++i)
        colours[std::size_t(i)] = QColorDialog::customColor(i);
    return colours;
}

}  // namespace

std::optional<ColourChoice> QtColourDialogs::ask(const ColourChoice& preset) {
    lendCustomColours(preset.customColours);
    QColorDialog dialog(QApplication::activeWindow());
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setCurrentColor(preset.colour);
    placeWhenShown(dialog, placeLikeSystemDialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // A chosen colour is a fixed red-green-blue value.
    return ColourChoice{QColor(dialog.selectedColor().rgb()), takeBackCustomColours()};
}

}  // namespace glimwick
