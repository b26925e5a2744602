#pragma once

#include <string>

namespace glimwick {

// True when the window can be shown: an X or Wayland display is named in the
// environment, or Qt is told outright where to show it (QT_QPA_PLATFORM, as
// the tests' "offscreen", or Qt's options -platform and -display).
bool hasDesktopSession(int argc, char** argv);

// What to tell a user who started the window without one: a desktop session
// is needed, and the command line salvages without it.
std::string noDesktopSessionMessage();

}  // namespace glimwick
