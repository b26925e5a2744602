#pragma once

class QWidget;

namespace glimwick {

// Where the program's windows open, on the screen the window belongs to.
// The system dialogs (open, save, print, font, colour...): centred
// horizontally, the top edge at one third of the free height.
void placeLikeSystemDialog(QWidget& window);
// Message boxes and the program's own windows: centred, never above or left
// of the screen's corner.
void centreOnScreen(QWidget& window);

// Applies a placement once the window is shown and its size is final.
void placeWhenShown(QWidget& window, void (*place)(QWidget&));

}  // namespace glimwick
