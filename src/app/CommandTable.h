#pragma once

#include <array>

#include "app/Main.h"

namespace glimwick {

// Which menu item and which speed button run which command. The captions,
// hints and places of the items and buttons are in Main.ui.
struct CommandBinding {
    const char* item;
    const char* button;  // nullptr: the command has no speed button
    void (TGlimwickForm1::*command)(QObject*);
    // The command's name; a button's picture is pictures/<name>.xpm.
    const char* name;
};

extern const std::array<CommandBinding, 19> CommandTable;

}  // namespace glimwick
