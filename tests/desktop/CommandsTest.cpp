// The windowed commands: tarnwick hands them to tarnwick-desktop (and loads no Qt for its
// other commands), and configure writes the block OK leaves in the filter, or nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/wait.h>

#include "../filter/ConfigBlocks.h"
#include "commands/DesktopCommands.h"
#include "DesktopSupport.h"
#include "dialogs/DialogView.h"
#include "resources/resource.h"
#include "tarnhost/Controls.h"

namespace {

namespace fs = std::filesystem;
using tarnwick_desktop::DialogView;
using tarnwick_test::Config;
using tarnwick_test::Pack;

// Runs `command` and answers its exit status and what it wrote on stdout and stderr.
std::pair<int, std::string> RunShell(const std::string& command) {
    std::string output;
    // The shell joins stderr to stdout, so error messages and the loader's trace arrive in the
    // same string.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, ""};
    // The pipe is drained to its end before pclose; closing it earlier could cut off a child that
    // is still writing.
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A file that cannot be opened reads as an empty string, so whether it exists has to be checked
// separately.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string AsText(const tarnwick_test::ConfigBlock& b) { return std::string(b.begin(), b.end()); }

class WindowedCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("tarnwick-desktop-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Acts on the first dialog the command puts up.
    static void WhenDialogIsUp(std::function<void(DialogView&)> act) {
        // Call this before the command: the dialog then runs its event loop inside that call, and
        // only a timer already started can act on it. The timer lives on the heap because this
        // function returns long before it fires, and it looks for a visible DialogView every 5 ms.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* view = qobject_cast<DialogView*>(w);
                if (!view || !view->isVisible()) continue;
                // Stopped before act, which may run the event loop again and would otherwise be
                // called a second time. Deletion is deferred because this code runs inside the
                // timer's own signal.
                poll->stop();
                poll->deleteLater();
                act(*view);
                return;
            }
        });
        poll->start(5);
    }

    fs::path folder;
};

TEST_F(WindowedCommands, ConfigureWritesTheBlockOnOkAndNothingOnCancel) {
    // Most low bytes here are not FF and keyA is not zero, so the cases show which parts of a
    // stored block OK rewrites and which it keeps.
    const Config stored{.keyR = 0x1200, .keyG = 0x3401, .keyB = 0xFFFF, .keyA = 7, .thrR = 0x900, .thrG = 0, .thrB = 0x7FFF};
    struct Case {
        const char* what;
        std::optional<Config> before;  // the file's block, or no file
        std::function<void(DialogView&)> act;
        int status;
        std::optional<Config> after;  // the file's block, or no file
    };
    // The id is copied into the inner function, which runs later from the timer.
    auto click = [](int id) { return [id](DialogView& v) { QTest::mouseClick(v.WidgetFor(id), Qt::LeftButton); }; };
    // OK is expected to keep the high byte of each colour and threshold and set the low byte to
    // FF, even where nothing was changed: 0x1200 becomes 0x12FF and 0x3401 becomes 0x34FF. The
    // spinner's 33 is 0x21, so thrG becomes 0x21FF, while keyA stays 7. After Cancel the stored
    // block must be unchanged to the byte, and without a file none may appear.
    const std::vector<Case> cases = {
        {"a new file, OK", std::nullopt, click(IDOK), 0,
         Config{.keyR = 0xFFFF, .keyG = 0xFF, .keyB = 0xFF, .thrR = 0x2FF, .thrG = 0x2FF, .thrB = 0x2FF}},
        {"a stored block, a spinner changed, OK", stored,
         [](DialogView& v) {
             tarnhost::UserSetSpinner(v.Control(IDC_GREEN_SPIN)->Window(), 33);
             QTest::mouseClick(v.WidgetFor(IDOK), Qt::LeftButton);
         },
         0, Config{.keyR = 0x12FF, .keyG = 0x34FF, .keyB = 0xFFFF, .keyA = 7, .thrR = 0x9FF, .thrG = 0x21FF, .thrB = 0x7FFF}},
        {"a stored block, Cancel", stored, click(IDCANCEL), tarnwick_desktop::kExitCancelled, stored},
        {"a new file, the close box", std::nullopt, [](DialogView& v) { v.close(); }, tarnwick_desktop::kExitCancelled,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder / "shot.tflt";
        fs::remove(file);
        // The unnamed stream closes at the end of this statement, so the block is on disk before
        // RunConfigure reads it.
        if (c.before) std::ofstream(file, std::ios::binary) << AsText(Pack(*c.before));
        WhenDialogIsUp(c.act);
        EXPECT_EQ(tarnwick_desktop::RunConfigure({file.string(), TARNWICK_PLUGIN_PATH}), c.status);
        EXPECT_EQ(fs::exists(file), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(Bytes(file), AsText(Pack(*c.after)));
        }
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename(), "shot.tflt") << "a temporary file was left";
    }
}

TEST_F(WindowedCommands, ConfigureRefusesABlockTheFilterRefusesWithoutOpeningTheDialog) {
    const fs::path file = folder / "old.tflt";
    std::ofstream(file, std::ios::binary) << AsText(Pack({.version = 99}));
    const std::string before = Bytes(file);
    // No WhenDialogIsUp is set up here, so nothing would answer a dialog. A refused block gives 1
    // and leaves the file as it was; a path in a folder that does not exist gives 2.
    EXPECT_EQ(tarnwick_desktop::RunConfigure({file.string(), TARNWICK_PLUGIN_PATH}), 1);
    EXPECT_EQ(Bytes(file), before);
    EXPECT_EQ(tarnwick_desktop::RunConfigure({(folder / "no-folder" / "x.tflt").string(), TARNWICK_PLUGIN_PATH}), 2);
}

// Playback's options are checked before any window opens, saying what was wrong.
TEST_F(WindowedCommands, ViewRefusesARateOrCacheSizeItCannotUse) {
    struct Case {
        std::optional<std::string> rate, cache;
    };
    for (const Case& c : {Case{"fast", {}}, Case{"0", {}}, Case{"24/0", {}}, Case{"2000", {}}, Case{"25x", {}},
                          Case{{}, "0"}, Case{{}, "lots"}}) {
        SCOPED_TRACE(c.rate.value_or("") + " " + c.cache.value_or(""));
        tarnwick_desktop::ViewOptions o;
        o.input = TARNWICK_SOURCE_DIR "/examples/bluescreen.png";
        o.plugin = TARNWICK_PLUGIN_PATH;
        o.rate = c.rate;
        o.cacheMemory = c.cache;
        EXPECT_EQ(tarnwick_desktop::RunView(o), 2);
    }
}

// The refinement beside the block is read before any window opens: a damaged one, or one with a
// value the stage cannot use, is exit 1 (never a viewer keying without it).
TEST_F(WindowedCommands, ViewRefusesADamagedRefinementBesideItsBlock) {
    std::ofstream(folder / "shot.tflt", std::ios::binary) << AsText(Pack({}));
    for (const char* text : {"not json", R"({"version": 1, "sofness": 3})", R"({"version": 1, "despill_strength": 2})",
                             R"({"version": 7})"}) {
        SCOPED_TRACE(text);
        std::ofstream(folder / "shot.refine.json") << text;
        tarnwick_desktop::ViewOptions o;
        o.input = TARNWICK_SOURCE_DIR "/examples/bluescreen.png";
        o.plugin = TARNWICK_PLUGIN_PATH;
        o.config = (folder / "shot.tflt").string();
        EXPECT_EQ(tarnwick_desktop::RunView(o), 1);
    }
}

// view --refine-file is read with tarnwick key's checks and said in its words, before any
// window opens; a usable file opens the viewer (the screenshot run ends by itself).
TEST_F(WindowedCommands, ViewRefineFileIsCheckedAsTheCommandLineChecksIt) {
    const std::string tool = TARNWICK_CLI_PATH, plate = TARNWICK_SOURCE_DIR "/examples/bluescreen.png";
    const std::string shot = (folder / "shot.png").string();
    std::ofstream(folder / "soft.json") << R"({"version": 1, "softness": 12, "despill": true})";
    std::ofstream(folder / "despill.json") << R"({"version": 1, "despill": true, "garbage": [1, 1, 20, 20]})";
    std::ofstream(folder / "typo.json") << R"({"version": 1, "sofness": 3})";
    std::ofstream(folder / "shot.tscene");  // not read: the refinement file is refused first
    auto file = [&](const char* name) { return (folder / name).string(); };
    const struct {
        std::string args;
        int status;
        std::string said;
    } cases[] = {
        {"--refine-file " + file("missing.json"), 1, "tarnwick view: --refine-file " + file("missing.json") + ": cannot be read"},
        {"--refine-file " + file("typo.json"), 1, "sofness"},
        {"--refine-file " + file("typo.json"), 1, "; write one with --save-refine"},
        {"--scene " + file("shot.tscene") + " --refine-file " + file("soft.json"), 2,
         R"("softness" belongs to the filter's key; the effect keys by its own rule)"},
        {"--refine-file " + file("soft.json") + " --screenshot " + shot, 0, ""},
        {"--scene " + file("new.tscene") + " --refine-file " + file("despill.json") + " --screenshot " + shot, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Through tarnwick, as a person types it; tarnwick key says the same of the same file.
        auto [status, output] = RunShell("QT_QPA_PLATFORM=offscreen " + tool + " view " + plate + " " + c.args);
        EXPECT_EQ(status, c.status) << output;
        if (!c.said.empty()) {
            EXPECT_NE(output.find(c.said), std::string::npos) << output;
        }
    }
    auto [status, output] = RunShell(tool + " key " + plate + " -o " + file("k.png") + " --refine-file " + file("typo.json"));
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("--refine-file " + file("typo.json") + ": "), std::string::npos) << output;
}

TEST_F(WindowedCommands, TarnwickHandsItsWindowedCommandsToTheDesktopProgramAndLoadsNoQtOtherwise) {
    for (const char* command : {"configure", "about", "edit", "view"}) {
        SCOPED_TRACE(command);
        auto [status, output] = RunShell(std::string(TARNWICK_CLI_PATH) + " " + command + " --help");
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("Usage: tarnwick " + std::string(command)), std::string::npos) << output;
    }
    for (const char* args : {"--help", "--version", "info"}) {
        SCOPED_TRACE(args);
        auto [s, libs] = RunShell("LD_DEBUG=files " + std::string(TARNWICK_CLI_PATH) + " " + args);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(libs.find("libQt6"), std::string::npos) << "tarnwick " << args << " loaded Qt";
        EXPECT_EQ(libs.find("libavformat"), std::string::npos) << "tarnwick " << args << " loaded FFmpeg";
    }
}

// Wrong options are exit 2 with the command's usage, as for every other command; with no display
// to open a window on, each command says so and exits 1 (Qt itself would abort).
TEST_F(WindowedCommands, WrongOptionsAndAMissingDisplayAreSaidAndExitWithTheToolsCodes) {
    const std::string tool = TARNWICK_CLI_PATH;
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    const struct {
        std::string command;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {tool + " view", 2, {"tarnwick view: IN is required", "Usage: tarnwick view IN [--config FILE]", "tarnwick view --help"}},
        {tool + " view --bogus x.png", 2, {"tarnwick view: ", "--bogus", "Usage: tarnwick view IN"}},
        {tool + " about --frames 3", 2, {"tarnwick about: ", "--frames", "Usage: tarnwick about [--plugin FILE]"}},
        {tool + " edit", 2, {"tarnwick edit: SCENE is required", "Usage: tarnwick edit SCENE"}},
        {noDisplay + tool + " about", 1,
         {"tarnwick about: no display: DISPLAY and WAYLAND_DISPLAY are not set", "QT_QPA_PLATFORM", "offscreen"}},
        {noDisplay + "QT_QPA_PLATFORM=xcb " + tool + " configure", 1,
         {"tarnwick configure: no display: DISPLAY is not set for QT_QPA_PLATFORM=xcb"}},
        {noDisplay + tool + " view " + TARNWICK_SOURCE_DIR + "/examples/bluescreen.png", 1, {"tarnwick view: no display"}},
        // Help needs no display.
        {noDisplay + tool + " about --help", 0, {"Usage: tarnwick about"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto [status, output] = RunShell(c.command);
        EXPECT_EQ(status, c.status) << output;
        for (const auto& s : c.said) EXPECT_NE(output.find(s), std::string::npos) << "missing \"" << s << "\" in:\n" << output;
        EXPECT_EQ(output.find("platform plugin"), std::string::npos) << output;
    }
}

// A clip is viewed as tarnwick key reads it: the video module opened for it, its frames shown;
// a clip that cannot be opened is exit 1 naming it, a frame range it lacks exit 2.
TEST_F(WindowedCommands, ViewOpensAClipThroughTheVideoModule) {
    const fs::path clip = folder / "clip.mkv";
    auto [made, ffmpeg] = RunShell("ffmpeg -v error -y -f lavfi -i testsrc2=s=64x48:r=25 -frames:v 3 -c:v ffv1 '" +
                                   clip.string() + "'");
    ASSERT_EQ(made, 0) << ffmpeg;
    std::ofstream(folder / "damaged.mov") << "not a clip";
    const std::string view = "QT_QPA_PLATFORM=offscreen " + std::string(TARNWICK_CLI_PATH) + " view ";
    const fs::path shot = folder / "shot.png";
    const struct {
        std::string args;
        int status;
        std::string said;
    } cases[] = {
        {"'" + clip.string() + "' --screenshot '" + shot.string() + "'", 0, ""},
        {"'" + (folder / "missing.mp4").string() + "'", 1, "missing.mp4"},
        {"'" + (folder / "damaged.mov").string() + "'", 1, "damaged.mov"},
        {"'" + clip.string() + "' --frames 2-5", 2, "has frames 0 to 2, not 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto [status, output] = RunShell(view + c.args);
        EXPECT_EQ(status, c.status) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
    }
    const QImage picture(QString::fromStdString(shot.string()));
    EXPECT_TRUE(tarnwick_test::HasDetail(picture)) << "the clip's first frame on screen";
}

// One run on a real X server (Xvfb): the viewer starts on the bundled sample, keys it and its
// picture of the window is not blank.
TEST_F(WindowedCommands, TheViewerStartsOnTheSampleUnderXvfb) {
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed (scripts/bootstrap.sh installs it)";
    const QString shot = QStringLiteral(TARNWICK_BINARY_DIR "/test-artifacts/viewer-xvfb.png");
    QDir().mkpath(QStringLiteral(TARNWICK_BINARY_DIR "/test-artifacts"));
    // A picture left by an earlier run must not pass for this one's.
    QFile::remove(shot);
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes the viewer a real X client even if the tests themselves run on another Qt platform.
    env.insert("QT_QPA_PLATFORM", "xcb");
    // Under the sanitizers: the D-Bus library's own allocations are not ours to report.
    env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":suppressions=" TARNWICK_SOURCE_DIR "/tests/desktop/xcb-leaks.supp");
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // With -a, xvfb-run picks a free display number, so a server already running does not get in
    // the way.
    run.start(xvfb, {"-a", "-s", "-screen 0 1600x1000x24", TARNWICK_CLI_PATH, "view",
                     TARNWICK_SOURCE_DIR "/examples/bluescreen.png", "--screenshot", shot});
    ASSERT_TRUE(run.waitForFinished(90000)) << run.readAll().toStdString();
    ASSERT_EQ(run.exitCode(), 0) << run.readAll().toStdString();
    QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << "no screenshot at " << shot.toStdString();
    EXPECT_GE(picture.width(), 800);
    EXPECT_TRUE(tarnwick_test::HasDetail(picture)) << "the screenshot is blank";
    // The image's middle shows the plate (blue screen keyed over the checkerboard, or the plate).
    int coloured = 0;
    // Samples every seventh pixel of the middle row's left half: 58 of them at the least width
    // allowed, 800, and 115 at 1600. Greys have no saturation, so an empty grey area counts
    // nothing; at least 11 samples must be clearly coloured.
    for (int x = 0; x < picture.width() / 2; x += 7) {
        const QColor c = picture.pixelColor(x, picture.height() / 2);
        coloured += c.saturation() > 60 ? 1 : 0;
    }
    EXPECT_GT(coloured, 10) << "the image area holds no picture";
}

}  // namespace
