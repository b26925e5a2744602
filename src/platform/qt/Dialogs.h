#pragma once

#include "platform/qt/ColourDialogs.h"
#include "platform/qt/FileDialogs.h"
#include "platform/qt/FontDialogs.h"
#include "platform/qt/MessageDialogs.h"
#include "platform/qt/PrintDialogs.h"

namespace glimwick {

// Every dialog a command may show, one seam per kind: the real Qt dialogs in
// the program, scripted answers in tests.
struct Dialogs {
    FileDialogs* files = nullptr;
    MessageDialogs* messages = nullptr;
    FontDialogs* fonts = nullptr;
    ColourDialogs* colours = nullptr;
    PrintDialogs* printing = nullptr;
};

// The real dialogs, for the life of the program.
Dialogs qtDialogs();

}  // namespace glimwick
