#include <QCloseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using testing::WindowFixture;

class Exit : public WindowFixture {
protected:
    // Runs the event loop with the window shown and text in it, closes the
    // window as `close` does, and returns what the event loop returned.
    int runAndClose(const std::function<void()>& close) {
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->RichTextBox->setPlainText("unsaved text");
        QTimer::singleShot(0, form.get(), close);
        // Should the window stay open, the loop ends anyway, with a code of its own.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(5000);
        return QApplication::exec();
    }
};

TEST_F(Exit, EndsTheProgramAtOnceWithoutAQuestion) {
    const struct {
        const char* how;
        std::function<void(TGlimwickForm1&)> close;
    } rows[] = {
        {"File > Exit", [](TGlimwickForm1& form) { form.FileExitItem->trigger(); }},
        {"the Exit button", [](TGlimwickForm1& form) { form.SpeedButton12->click(); }},
        // What the window system sends when the close box is clicked.
        {"the close box",
         [](TGlimwickForm1& form) {
             QCloseEvent event;
             QCoreApplication::sendEvent(form.windowHandle(), &event);
         }},
    };
    for (const auto& row : rows) {
        form = std::make_unique<TGlimwickForm1>(scripted.dialogs());
        GlimwickForm1 = form.get();
        EXPECT_EQ(runAndClose([&] { row.close(*form); }), 0) << row.how;
        EXPECT_FALSE(form->isVisible()) << row.how;
        EXPECT_TRUE(scripted.messages.shown.empty()) << row.how;
        EXPECT_TRUE(scripted.files.requests.empty()) << row.how;
    }
}

}  // namespace
}  // namespace glimwick
