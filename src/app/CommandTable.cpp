#include "app/CommandTable.h"

namespace glimwick {

using F = TGlimwickForm1;

// The member and its name, from one spelling.
#define COMMAND(name) &F::name, #name

const std::array<CommandBinding, 19> CommandTable = {{
    {"FileNewItem", "SpeedButton1", COMMAND(FileNew)},
    {"FileOpenItem", "SpeedButton2", COMMAND(FileOpen)},
    {"FileSaveItem", "SpeedButton3", COMMAND(FileSave)},
    {"FileSaveAsItem", "SpeedButton4", COMMAND(FileSaveAs)},
    {"FilePrintItem", "SpeedButton5", COMMAND(FilePrint)},
    {"FilePrintSetupItem", "SpeedButton6", COMMAND(FilePrintSetup)},
    {"FileExitItem", "SpeedButton12", COMMAND(FileExit)},
    {"EditCutItem", "SpeedButton8", COMMAND(EditCut)},
    {"EditCopyItem", "SpeedButton9", COMMAND(EditCopy)},
    {"EditPasteItem", "SpeedButton10", COMMAND(EditPaste)},
    {"MenuImp1", nullptr, COMMAND(MenuImp1Click)},
    {"MenuImp2", nullptr, COMMAND(MenuImp2Click)},
    {"MenuExtra", nullptr, COMMAND(MenuExtraClick)},
    {"MenuWrap", nullptr, COMMAND(MenuWrapClick)},
    {"MenuFont", nullptr, COMMAND(MenuFontClick)},
    {"MenuColFore", nullptr, COMMAND(MenuColForeClick)},
    {"MenuColBack", nullptr, COMMAND(MenuColBackClick)},
    {"MenuColText", nullptr, COMMAND(MenuColTextClick)},
    {"HelpAboutItem", "SpeedButton11", COMMAND(HelpAbout)},
}};

#undef COMMAND

}  // namespace glimwick
