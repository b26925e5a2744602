#include "platform/qt/CommandDispatcher.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QToolButton>
#include <vector>

#include "app/support/QStringPrinter.h"
#include "platform/core/Failure.h"

namespace glimwick {
namespace {

class CommandDispatcherTest : public ::testing::Test {
protected:
    CommandDispatcher dispatcher{[this](const QString& message) { reported.push_back(message); }};
    std::vector<QString> reported;
};

// An item and its button run the one command, each as its sender; a failure
// goes to the report, a stop to nowhere.
TEST_F(CommandDispatcherTest, BindRunsTheCommandFromTheItemAndTheButton) {
    QAction item;
    QToolButton button;
    QAction alone;  // an item without a button
    std::vector<QObject*> senders;
    dispatcher.bind(&item, &button, [&](QObject* sender) { senders.push_back(sender); });
    dispatcher.bind(&alone, nullptr, [&](QObject* sender) {
        senders.push_back(sender);
        if (senders.size() == 4)
            throw Failure("File not found");
        throw Abort();
    });
    item.trigger();
    button.click();
    alone.trigger();
    EXPECT_TRUE(reported.empty());
    alone.trigger();
    EXPECT_EQ(senders, (std::vector<QObject*>{&item, &button, &alone, &alone}));
    EXPECT_EQ(reported, std::vector<QString>{"File not found"});
}

// Qt flips a check mark before its signal: the command starts with the mark
// as the user clicked on it, and sets it itself.
TEST_F(CommandDispatcherTest, CheckMarkIsTheCommandsToSet) {
    for (const bool before : {false, true}) {
        QAction item;
        item.setCheckable(true);
        item.setChecked(before);
        bool seen = !before;
        dispatcher.bind(&item, nullptr, [&](QObject*) { seen = item.isChecked(); });
        item.trigger();
        EXPECT_EQ(seen, before);
        EXPECT_EQ(item.isChecked(), before);
    }
}

}  // namespace
}  // namespace glimwick
