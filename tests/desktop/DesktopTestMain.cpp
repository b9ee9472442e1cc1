// The desktop tests run real Qt widgets on Qt's offscreen platform (unless QT_QPA_PLATFORM
// names another), in one QApplication for the whole binary. What the windows remember across
// sessions (QSettings) goes to a folder of this process's own, never the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/DesktopHost.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string settings = (std::filesystem::temp_directory_path() / "tarnwick-desktop-settings-XXXXXX").string();
    if (!mkdtemp(settings.data())) return 1;
    setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int status = 0;
    {
        QApplication app(argc, argv);
        tarnwick_desktop::SetUpDesktopRuntime();
        status = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(settings, ec);
    return status;
}
