/*
 * Checks the main window's menus, and the command table behind them, against one expected list,
 * kMenus. A single pass over the list finds each menu and entry by object name, compares its
 * caption and state, and looks for the table row bound to that very action. The pass also gathers
 * the actions per menu and the rows it met. These are compared as a whole at the end, which is how
 * a surplus action, a wrong order or a surplus row shows up.
 */
#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <set>
#include <vector>

#include "app/CommandTable.h"
#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::WindowFixture;

using CommandTableTest = WindowFixture;

// The order of rows within one menu matters, because the gathered actions are compared as a list.
// A submenu appears twice over: MenuImport is an entry of MenuOptions and then the menu of its own
// rows.
struct MenuEntry {
    const char* menu;     // the menu or submenu holding the entry
    const char* name;     // the item, separator or submenu
    const char* caption;  // "-" for a separator
    // For an entry that has a command, nullptr means the table row must bind no button either.
    const char* button;   // the speed button running the same command
    const char* command;  // nullptr: no command (separator, submenu)
    // Compared for separators and submenus too, so it stays false for them.
    bool checked = false;
};

// In menu order.
const MenuEntry kMenus[] = {
    {"FileMenu", "FileNewItem", "&New", "SpeedButton1", "FileNew"},
    {"FileMenu", "FileOpenItem", "&Open...", "SpeedButton2", "FileOpen"},
    {"FileMenu", "FileSaveItem", "&Save", "SpeedButton3", "FileSave"},
    {"FileMenu", "FileSaveAsItem", "Save &As...", "SpeedButton4", "FileSaveAs"},
    {"FileMenu", "N1", "-", nullptr, nullptr},
    {"FileMenu", "FilePrintItem", "&Print", "SpeedButton5", "FilePrint"},
    {"FileMenu", "FilePrintSetupItem", "P&rint Setup...", "SpeedButton6", "FilePrintSetup"},
    {"FileMenu", "N4", "-", nullptr, nullptr},
    {"FileMenu", "FileExitItem", "E&xit", "SpeedButton12", "FileExit"},
    {"EditMenu", "EditCutItem", "Cu&t", "SpeedButton8", "EditCut"},
    {"EditMenu", "EditCopyItem", "&Copy", "SpeedButton9", "EditCopy"},
    {"EditMenu", "EditPasteItem", "&Paste", "SpeedButton10", "EditPaste"},
    {"MenuOptions", "MenuImport", "Import", nullptr, nullptr},
    {"MenuImport", "MenuImp1", "a-z,A-Z,0-9,~!@#$...", nullptr, "MenuImp1Click", true},
    {"MenuImport", "MenuImp2", "a-z,A-Z,0-9,.,", nullptr, "MenuImp2Click"},
    {"MenuImport", "N6", "-", nullptr, nullptr},
    {"MenuImport", "MenuUnpack", "Unpack Documents", nullptr, "MenuUnpackClick"},
    {"MenuOptions", "N3", "-", nullptr, nullptr},
    {"MenuOptions", "MenuExtra", "Extra Buttons", nullptr, "MenuExtraClick"},
    {"MenuOptions", "MenuWrap", "Word Wrap", nullptr, "MenuWrapClick", true},
    {"MenuOptions", "N2", "-", nullptr, nullptr},
    {"MenuOptions", "MenuFont", "Font", nullptr, "MenuFontClick"},
    {"MenuOptions", "N5", "-", nullptr, nullptr},
    {"MenuOptions", "MenuColour", "Colour", nullptr, nullptr},
    {"MenuColour", "MenuColFore", "Foreground", nullptr, "MenuColForeClick"},
    {"MenuColour", "MenuColBack", "Background", nullptr, "MenuColBackClick"},
    {"MenuColour", "MenuColText", "Text", nullptr, "MenuColTextClick"},
    {"HelpMenu", "HelpAboutItem", "&About...", "SpeedButton11", "HelpAbout"},
};

TEST_F(CommandTableTest, MenuBarHoldsTheFourMenus) {
    std::vector<QString> titles;
    for (QAction* action : form->menuBar()->actions()) {
        // Stops the test before the next line goes through a null menu, as a plain action on the
        // bar would have.
        ASSERT_NE(action->menu(), nullptr);
        titles.push_back(action->menu()->objectName() + "=" + action->text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"FileMenu=&File", "EditMenu=&Edit",
                                            "MenuOptions=Options", "HelpMenu=&Help"}));
}

// Every entry in its place with its caption; the command table binds each
// command to its item and its button. That a binding runs the command from
// both, each as the sender, is the dispatcher's (CommandDispatcherTest).
TEST_F(CommandTableTest, EveryEntryStandsInItsPlaceAndTheTableBindsItsCommand) {
    std::map<QString, std::vector<QAction*>> menus;
    // Holds the addresses of the rows themselves, so a row reached twice counts once and the size
    // comparison after the loop still means that every row was met.
    std::set<const CommandBinding*> rowsInMenus;
    for (const MenuEntry& entry : kMenus) {
        SCOPED_TRACE(entry.name);
        auto* menu = form->findChild<QMenu*>(entry.menu);
        ASSERT_NE(menu, nullptr);
        menus[entry.menu].push_back(nullptr);
        auto* submenu = form->findChild<QMenu*>(entry.name);
        // A parent menu lists a submenu by its menuAction(), so that is the action to look up and
        // to compare later. Any other entry is a QAction with the name itself.
        QAction* item = submenu ? submenu->menuAction() : form->findChild<QAction*>(entry.name);
        ASSERT_NE(item, nullptr);
        menus[entry.menu].back() = item;

        EXPECT_EQ(item->isSeparator(), QString(entry.caption) == "-");
        // The "-" is only this list's mark for a separator, so it is not compared with the
        // action's text.
        if (!item->isSeparator()) {
            EXPECT_EQ(item->text(), entry.caption);
        }
        EXPECT_TRUE(item->shortcut().isEmpty());
        EXPECT_TRUE(item->isEnabled());
        EXPECT_TRUE(item->isVisible());
        EXPECT_EQ(item->isChecked(), entry.checked);

        // Each row holds a pointer to a member of the form. Applying it to this form and comparing
        // the actions finds the row by identity, whatever command name it carries; the name is
        // checked separately below.
        const auto row = std::ranges::find_if(
            CommandTable, [&](const CommandBinding& r) { return form.get()->*r.item == item; });
        // A separator or submenu must not be bound at all, and there is then no row to look into.
        if (!entry.command) {
            EXPECT_EQ(row, CommandTable.end());
            continue;
        }
        ASSERT_NE(row, CommandTable.end());
        rowsInMenus.insert(&*row);
        EXPECT_STREQ(row->name, entry.command);
        // A row without a button holds a null member pointer, which must not be applied to the
        // form.
        QAbstractButton* button = row->button ? form.get()->*row->button : nullptr;
        EXPECT_EQ(button, entry.button ? form->findChild<QAbstractButton*>(entry.button) : nullptr);
        if (button) {
            EXPECT_EQ(button->objectName(), entry.button);
        }
    }
    // No row binds anything the menus do not show.
    EXPECT_EQ(rowsInMenus.size(), CommandTable.size());
    // The loop above finds entries anywhere below the form; only this comparison proves that each
    // menu holds exactly its entries, in order.
    for (const auto& [name, items] : menus) {
        auto* menu = form->findChild<QMenu*>(name);
        EXPECT_EQ(menu->actions(), QList<QAction*>(items.begin(), items.end()))
            << name.toStdString();
        EXPECT_FALSE(menu->toolTipsVisible()) << name.toStdString();
    }
}

}  // namespace
}  // namespace glimwick
