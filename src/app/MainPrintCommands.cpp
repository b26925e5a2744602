// Print and Print Setup.
#include "app/Main.h"

namespace glimwick {

void TGlimwickForm1::FilePrint(QObject*) {}
void TGlimwickForm1::FilePrintSetup(QObject*) {}

}  // namespace glimwick
