#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <map>
#include <vector>

#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::WindowFixture;

class CommandTableTest : public WindowFixture {
protected:
    CommandTableTest() {
        form->dispatcher().setObserver([this](const QString& name, QObject* sender) {
            ran.push_back({name.toStdString(), sender});
        });
        // A command that opens a window of its own must not hold the test up.
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(50);
    }

    struct Run {
        std::string name;
        QObject* sender;
        bool operator==(const Run&) const = default;
        friend void PrintTo(const Run& run, std::ostream* out) {
            *out << run.name << " from "
                 << (run.sender ? run.sender->objectName().toStdString() : "nothing");
        }
    };
    std::vector<Run> ran;
    QTimer closer;
};

struct MenuEntry {
    const char* menu;     // the menu or submenu holding the entry
    const char* name;     // the item, separator or submenu
    const char* caption;  // "-" for a separator
    const char* button;   // the speed button running the same command
    const char* command;  // nullptr: no command (separator, submenu)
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
        ASSERT_NE(action->menu(), nullptr);
        titles.push_back(action->menu()->objectName() + "=" + action->text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"FileMenu=&File", "EditMenu=&Edit",
                                            "MenuOptions=Options", "HelpMenu=&Help"}));
}

// Every entry in its place with its caption; every command reached alike from
// its item and from its button, each telling who ran it.
TEST_F(CommandTableTest, ItemsAndButtonsRunTheirCommands) {
    std::map<QString, std::vector<QAction*>> menus;
    for (const MenuEntry& entry : kMenus) {
        SCOPED_TRACE(entry.name);
        auto* menu = form->findChild<QMenu*>(entry.menu);
        ASSERT_NE(menu, nullptr);
        menus[entry.menu].push_back(nullptr);
        auto* submenu = form->findChild<QMenu*>(entry.name);
        QAction* item = submenu ? submenu->menuAction() : form->findChild<QAction*>(entry.name);
        ASSERT_NE(item, nullptr);
        menus[entry.menu].back() = item;

        EXPECT_EQ(item->isSeparator(), QString(entry.caption) == "-");
        if (!item->isSeparator()) {
            EXPECT_EQ(item->text(), entry.caption);
        }
        EXPECT_TRUE(item->shortcut().isEmpty());
        EXPECT_TRUE(item->isEnabled());
        EXPECT_TRUE(item->isVisible());
        EXPECT_EQ(item->isChecked(), entry.checked);
        if (!entry.command)
            continue;

        ran.clear();
        item->trigger();
        auto* button = entry.button ? form->findChild<QAbstractButton*>(entry.button) : nullptr;
        if (button)
            button->click();
        std::vector<Run> expected{{entry.command, item}};
        if (entry.button) {
            ASSERT_NE(button, nullptr);
            expected.push_back({entry.command, button});
        }
        EXPECT_EQ(ran, expected);
    }
    for (const auto& [name, items] : menus) {
        auto* menu = form->findChild<QMenu*>(name);
        EXPECT_EQ(menu->actions(), QList<QAction*>(items.begin(), items.end()))
            << name.toStdString();
        EXPECT_FALSE(menu->toolTipsVisible()) << name.toStdString();
    }
}

TEST_F(CommandTableTest, CheckMarksAreTheCommandsToSet) {
    // The dispatcher undoes Qt's own flip; whatever mark is left, the command set.
    for (const char* name : {"MenuImp1", "MenuWrap", "MenuExtra"}) {
        auto* item = form->findChild<QAction*>(name);
        const bool before = item->isChecked();
        bool seen = !before;
        form->dispatcher().setObserver([&](const QString&, QObject*) { seen = item->isChecked(); });
        item->trigger();
        EXPECT_EQ(seen, before) << name;
    }
}

}  // namespace
}  // namespace glimwick
