// The desktop tests run real Qt widgets on Qt's offscreen platform (unless QT_QPA_PLATFORM
// names another), in one QApplication for the whole binary.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "commands/DesktopHost.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tarnwick_desktop::SetUpDesktopRuntime();
    return RUN_ALL_TESTS();
}
