// The Help menu.
#include "app/Main.h"

namespace glimwick {

void TGlimwickForm1::HelpAbout(QObject*) {}

}  // namespace glimwick
