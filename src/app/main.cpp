#include <QApplication>
#include <csignal>
#include <cstdio>

#include "app/DesktopSession.h"
#include "app/Main.h"
#include "platform/qt/Looks.h"
#include "platform/qt/MessageDialogs.h"
#include "platform/qt/RunOnlySettings.h"

int main(int argc, char** argv) {
    // A save writes a FIFO or a pipe straight: a reader that goes away must
    // fail that save with "Failed to Save Stream", not end the program and
    // lose the text.
    std::signal(SIGPIPE, SIG_IGN);
    // Qt would abort with a message about platform plugins instead.
    if (!glimwick::hasDesktopSession(argc, argv)) {
        std::fputs(glimwick::noDesktopSessionMessage().c_str(), stderr);
        return 1;
    }
    QApplication application(argc, argv);
    const glimwick::RunOnlySettings settings;
    // The application title labels the program's entry on the task bar; the
    // window caption is separate and must stay exactly as the window sets it.
    QApplication::setApplicationName(
        glimwick::applicationTitle(QCoreApplication::applicationFilePath()));
    // Ties the window to its menu entry where the desktop asks (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("glimwick"));
    glimwick::useStandInFaces();

    glimwick::TGlimwickForm1 form;  // also loads the pictures
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/Glimwick.xpm")));
    glimwick::GlimwickForm1 = &form;
    form.show();
    application.exec();
    glimwick::GlimwickForm1 = nullptr;
    return 0;
}
