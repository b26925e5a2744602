#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/CurrentFile.h"
#include "app/Main.h"
#include "support/QStringPrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TempDir.h"

namespace glimwick::testing {

// A main window whose dialogs answer from a script, with a fresh working name.
class WindowFixture : public ::testing::Test {
protected:
    WindowFixture() : form(std::make_unique<TGlimwickForm1>(scripted.dialogs())) {
        CurrentFile.clear();
        GlimwickForm1 = form.get();
    }
    ~WindowFixture() override {
        GlimwickForm1 = nullptr;
        CurrentFile.clear();
    }

    // Runs a command as its menu item does, failures going to the error box.
    void click(const char* item) {
        auto* action = form->findChild<QAction*>(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }

    QString boxText() const { return form->RichTextBox->toPlainText(); }

    // The open and save dialogs at their first use: no name, the first of
    // their two filter entries selected.
    static void expectFirstUse(const FileDialogRequest& request, FileDialogRequest::Mode mode) {
        EXPECT_EQ(request.mode, mode);
        EXPECT_EQ(request.fileName, "");
        EXPECT_EQ(request.filterIndex, 1);
        ASSERT_EQ(request.filters.size(), 2);
        EXPECT_EQ(request.filters[0].name, "All Files");
        EXPECT_EQ(request.filters[0].pattern, "*");
        EXPECT_EQ(request.filters[1].name, "Text Files");
        EXPECT_EQ(request.filters[1].pattern, "txt");
    }

    ScriptedDialogs scripted;
    std::unique_ptr<TGlimwickForm1> form;
    TempDir dir;
};

}  // namespace glimwick::testing
