#include <QProgressDialog>
#include <QTimer>

#include "support/WindowFixture.h"

namespace glimwick {
namespace {

using ImportProgress = testing::WindowFixture;

// Files that never end can only be stopped by the user.
TEST_F(ImportProgress, CancelStopsAnEndlessReadLikeAFailedRead) {
    form->importProgressDelay = std::chrono::milliseconds(0);
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        form->setWindowTitle("Glimwick - before.txt");
        bool shown = false;
        QTimer::singleShot(300, [&shown] {
            auto* window = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            shown = window->isVisible() && window->labelText().contains("Reading");
            window->cancel();
        });
        scripted.files.choose(device);
        click("FileOpenItem");
        EXPECT_TRUE(shown) << device;
        EXPECT_EQ(CurrentFile, device);
        EXPECT_EQ(form->windowTitle(), "Glimwick - before.txt");
        EXPECT_TRUE(scripted.messages.shown.empty()) << device;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Whatever came before the cancel is there, whole lines only.
        const QString text = boxText();
        EXPECT_TRUE(text.isEmpty() || text.endsWith('\n'));
        for (const QChar c : text)
            EXPECT_TRUE(c == '\n' || (c >= ' ' && c <= '~'));
    }
}

TEST_F(ImportProgress, ShortImportShowsNoWindow) {
    int windows = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout,
                     [&windows] { windows += QApplication::activeModalWidget() != nullptr; });
    probe.start(0);
    scripted.files.choose(QString::fromStdString(dir.write("small.doc", "quick\r")));
    click("FileOpenItem");
    QApplication::processEvents();
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(boxText(), "quick\n");
}

}  // namespace
}  // namespace glimwick
