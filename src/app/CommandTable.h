#pragma once

#include <span>

#include "app/Main.h"

namespace glimwick {

// Which menu item and which speed button run which command, named by the
// window's own members so that the compiler checks every row. The captions,
// hints and places of the items and buttons are in Main.ui.
struct CommandBinding {
    QAction* TGlimwickForm1::*item;
    TSpeedButton* TGlimwickForm1::*button;  // nullptr: the command has no speed button
    void (TGlimwickForm1::*command)(QObject*);
    // The command's name; a button's picture is pictures/<name>.xpm.
    const char* name;
};

// In menu order.
extern const std::span<const CommandBinding> CommandTable;

}  // namespace glimwick
