#include "app/CommandTable.h"

namespace glimwick {
namespace {

using F = TGlimwickForm1;

// The member and its name, from one spelling.
#define COMMAND(name) &F::name, #name

// Each handler sets its own check marks: when it starts, an item's mark is
// still as the user clicked on it.
constexpr CommandBinding kRows[] = {
    {&F::FileNewItem, &F::SpeedButton1, COMMAND(FileNew)},
    {&F::FileOpenItem, &F::SpeedButton2, COMMAND(FileOpen)},
    {&F::FileSaveItem, &F::SpeedButton3, COMMAND(FileSave)},
    {&F::FileSaveAsItem, &F::SpeedButton4, COMMAND(FileSaveAs)},
    {&F::FilePrintItem, &F::SpeedButton5, COMMAND(FilePrint)},
    {&F::FilePrintSetupItem, &F::SpeedButton6, COMMAND(FilePrintSetup)},
    {&F::FileExitItem, &F::SpeedButton12, COMMAND(FileExit)},
    {&F::EditCutItem, &F::SpeedButton8, COMMAND(EditCut)},
    {&F::EditCopyItem, &F::SpeedButton9, COMMAND(EditCopy)},
    {&F::EditPasteItem, &F::SpeedButton10, COMMAND(EditPaste)},
    {&F::MenuImp1, nullptr, COMMAND(MenuImp1Click)},
    {&F::MenuImp2, nullptr, COMMAND(MenuImp2Click)},
    {&F::MenuUnpack, nullptr, COMMAND(MenuUnpackClick)},
    {&F::MenuExtra, nullptr, COMMAND(MenuExtraClick)},
    {&F::MenuWrap, nullptr, COMMAND(MenuWrapClick)},
    {&F::MenuFont, nullptr, COMMAND(MenuFontClick)},
    {&F::MenuColFore, nullptr, COMMAND(MenuColForeClick)},
    {&F::MenuColBack, nullptr, COMMAND(MenuColBackClick)},
    {&F::MenuColText, nullptr, COMMAND(MenuColTextClick)},
    {&F::HelpAboutItem, &F::SpeedButton11, COMMAND(HelpAbout)},
};

#undef COMMAND

}  // namespace

const std::span<const CommandBinding> CommandTable = kRows;

}  // namespace glimwick
