#include "app/CommandTable.h"

namespace glimwick {

using F = TGlimwickForm1;

const std::array<CommandBinding, 19> CommandTable = {{
    {"FileNewItem", "SpeedButton1", &F::FileNew, "FileNew"},
    {"FileOpenItem", "SpeedButton2", &F::FileOpen, "FileOpen"},
    {"FileSaveItem", "SpeedButton3", &F::FileSave, "FileSave"},
    {"FileSaveAsItem", "SpeedButton4", &F::FileSaveAs, "FileSaveAs"},
    {"FilePrintItem", "SpeedButton5", &F::FilePrint, "FilePrint"},
    {"FilePrintSetupItem", "SpeedButton6", &F::FilePrintSetup, "FilePrintSetup"},
    {"FileExitItem", "SpeedButton12", &F::FileExit, "FileExit"},
    {"EditCutItem", "SpeedButton8", &F::EditCut, "EditCut"},
    {"EditCopyItem", "SpeedButton9", &F::EditCopy, "EditCopy"},
    {"EditPasteItem", "SpeedButton10", &F::EditPaste, "EditPaste"},
    {"MenuImp1", nullptr, &F::MenuImp1Click, nullptr},
    {"MenuImp2", nullptr, &F::MenuImp2Click, nullptr},
    {"MenuExtra", nullptr, &F::MenuExtraClick, nullptr},
    {"MenuWrap", nullptr, &F::MenuWrapClick, nullptr},
    {"MenuFont", nullptr, &F::MenuFontClick, nullptr},
    {"MenuColFore", nullptr, &F::MenuColForeClick, nullptr},
    {"MenuColBack", nullptr, &F::MenuColBackClick, nullptr},
    {"MenuColText", nullptr, &F::MenuColTextClick, nullptr},
    {"HelpAboutItem", "SpeedButton11", &F::HelpAbout, "HelpAbout"},
}};

}  // namespace glimwick
