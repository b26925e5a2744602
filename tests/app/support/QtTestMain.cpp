// GoogleTest's main with a QApplication, for tests of the windows.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/qt/Looks.h"
#include "platform/qt/RunOnlySettings.h"
#include "support/Modal.h"

int main(int argc, char** argv) {
    // QApplication picks its platform while it is constructed, so the default must be set before
    // that. A platform already named in the environment is kept, for example to see the windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const glimwick::RunOnlySettings settings;
    glimwick::useStandInFaces();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new glimwick::testing::PendingModalWaits);
    return RUN_ALL_TESTS();
}
