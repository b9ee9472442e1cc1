// The viewer fixture of the desktop tests: a viewer window over small plates in a folder of its
// own, run through steps inside its event loop.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "DesktopSupport.h"
#include "plugin_host/FilterBlock.h"
#include "PluginFixture.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/Scenes.h"
#include "tarnhost/Windows.h"
#include "viewer/ViewerWindow.h"

namespace tarnwick_test {

namespace fs = std::filesystem;
using namespace tarnwick_desktop;

constexpr int kSwatch = 1029, kRedSpin = 1046, kGreenSpin = 1047, kBlueSpin = 1048, kIgnoreBox = 1005;

// A small plate whose every pixel has its own colour: (6x, 8y, 250 - 3x), opaque.
inline QColor PlateColor(int x, int y) { return QColor(6 * x, 8 * y, 250 - 3 * x); }

class Viewer : public PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        if (HasFatalFailure()) return;
        folder = fs::temp_directory_path() /
                 ("tarnwick-viewer-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        host = tarnhost::CreateHostWindow(&tarnhost::DefWindowProc, "test");
    }
    void TearDown() override {
        tarnhost::DestroyWindow(host);
        QCoreApplication::sendPostedEvents();
        fs::remove_all(folder);
    }

    std::string Plate(const std::string& name = "plate.png") {
        QImage image(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, PlateColor(x, y));
        const std::string path = (folder / name).string();
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    ViewerSetup FilterSetup(const std::string& input) {
        ViewerSetup s;
        std::string error;
        s.frames = *FindFrames(input, std::nullopt, &error);
        s.input = input;
        s.block = tarnwick_engine::BuildFilterBlock(Plugin(), {}, &error);
        EXPECT_TRUE(s.block) << error;
        s.tarnwickPath = TARNWICK_CLI_PATH;
        s.neverAsk = true;  // the runs close the window with changes; the prompt's tests ask
        return s;
    }
    ViewerSetup EffectSetup(const std::string& input, std::optional<std::string> frames = std::nullopt) {
        ViewerSetup s;
        std::string error;
        auto list = FindFrames(input, frames, &error);
        EXPECT_TRUE(list) << error;
        s.frames = *list;
        s.input = input;
        s.scene = tarnhost::SceneWithEffect(*EffectDesc(), &error);
        s.tarnwickPath = TARNWICK_CLI_PATH;
        s.neverAsk = true;
        return s;
    }

    // One step of a test run inside the viewer's event loop: true once it is done. Steps
    // return at once (a wait is a step asked again), so the docked dialog's own loop can end and
    // open the dialog again between them, as it does while a person works.
    using Step = std::function<bool()>;
    static Step Do(std::function<void()> f) {
        return [f] {
            f();
            return true;
        };
    }
    // Waits until every change is keyed and on screen.
    static Step Settle(ViewerWindow& w) {
        return [&w] { return w.Settled(); };
    }

    // Runs the viewer through `steps`, then closes it.
    void WithViewer(ViewerWindow& w, std::vector<Step> steps) {
        bool done = false;
        std::size_t next = 0;
        QTimer tick;
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, &w, [&] {
            if (done) return;
            if (next < steps.size() && steps[next]()) ++next;
            if (next == steps.size() || ::testing::Test::HasFatalFailure()) {
                done = true;
                w.close();
            }
        });
        steps.insert(steps.begin(), Settle(w));
        w.show();
        QTimer::singleShot(0, &w, [&w, &tick] {
            tick.start();
            w.Start();  // the filter's dock runs until the window closes
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000)) << "stopped at step " << next;
        if (!done) w.close();
    }
    static HWND ControlOf(ViewerWindow& w, int id) {
        DialogView* v = w.Controls();
        return v && v->Control(id) ? v->Control(id)->Window() : nullptr;
    }
    static int AlphaAt(const KeyResult& r, int x, int y) {
        return tarnhost::Pixels(*r.keyed)[static_cast<std::size_t>(y) * r.keyed->Width() + x].a;
    }

    fs::path folder;
    HWND host = nullptr;
};

}  // namespace tarnwick_test
