// The Options menu.
#include "app/Main.h"

namespace glimwick {

void TGlimwickForm1::MenuImp1Click(QObject*) {}
void TGlimwickForm1::MenuImp2Click(QObject*) {}
void TGlimwickForm1::MenuExtraClick(QObject*) {}
void TGlimwickForm1::MenuWrapClick(QObject*) {}
void TGlimwickForm1::MenuFontClick(QObject*) {}
void TGlimwickForm1::MenuColForeClick(QObject*) {}
void TGlimwickForm1::MenuColBackClick(QObject*) {}
void TGlimwickForm1::MenuColTextClick(QObject*) {}

}  // namespace glimwick
