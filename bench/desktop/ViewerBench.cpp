// The live viewer on Qt's offscreen platform, with a 4096x2160 16-bit frame: from a change of
// the effect page's red spinner (the runtime's user action, as a drag makes it) to the frame
// keyed again through the plug-in and painted. Goals: median <= 50 ms, and the Qt thread never
// kept from its events for more than 16 ms (ui_max_block_ms, the longest gap between ticks of a
// 1 ms timer while the change is keyed and painted, and the whole frame keyed after it).
// whole_frame_ms: from the change to the whole frame keyed (the picture comes first).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdlib>

#include "commands/DesktopHost.h"
#include "dialogs/DialogView.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Controls.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Scenes.h"
#include "tarnhost/Windows.h"
#include "viewer/ViewerWindow.h"

namespace {

using namespace tarnwick_desktop;

constexpr int kRedSpinner = 1046;

void SpinnerToPaintedFrame(benchmark::State& state) {
    QTemporaryDir folder;
    const QString plate = folder.path() + "/plate4k.png";
    {
        QImage image(4096, 2160, QImage::Format_RGBA64);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, (x / 64 + y / 64) % 3 ? QColor(20, 40, 230) : QColor(x % 256, y % 256, 90));
        image.save(plate);
    }
    std::string error;
    auto plugin = tarnhost::Plugin::Load(TARNWICK_PLUGIN_PATH, &error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    HWND host = tarnhost::CreateHostWindow(&tarnhost::DefWindowProc, "bench");
    {
        ViewerSetup setup;
        setup.input = plate.toStdString();
        setup.frames = *FindFrames(setup.input, std::nullopt, &error);
        setup.scene = tarnhost::SceneWithEffect(*tarnwick_engine::EffectClass(*plugin), &error);
        ViewerWindow window(*plugin, host, std::move(setup));
        window.resize(1600, 1000);
        window.show();
        window.Start();
        auto waitFor = [](auto done) {
            QElapsedTimer clock;
            clock.start();
            while (!done() && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        };
        waitFor([&] { return window.Settled(); });
        HWND red = window.Controls()->Control(kRedSpinner)->Window();

        double maxBlock = 0;
        auto last = std::chrono::steady_clock::now();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            maxBlock = std::max(maxBlock, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        int value = 2;
        double wholeFrame = 0;
        for (auto _ : state) {
            value = value == 2 ? 40 : 2;
            const std::uint64_t before = window.Requested();
            last = std::chrono::steady_clock::now();
            tick.start();
            const auto start = std::chrono::steady_clock::now();
            tarnhost::UserSetSpinner(red, value);
            // The change's picture painted: the frame keyed again, as far as the window shows it.
            waitFor([&] { return window.Requested() > before && window.Painted() == window.Requested(); });
            const auto end = std::chrono::steady_clock::now();
            // And the whole frame keyed behind it (what the pixel readout and later pans use).
            waitFor([&] { return window.Settled(); });
            const auto whole = std::chrono::steady_clock::now();
            tick.stop();
            state.SetIterationTime(std::chrono::duration<double>(end - start).count());
            wholeFrame += std::chrono::duration<double, std::milli>(whole - start).count();
        }
        state.counters["ui_max_block_ms"] = maxBlock;
        state.counters["whole_frame_ms"] = wholeFrame / static_cast<double>(state.iterations());
        window.close();
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    tarnhost::DestroyWindow(host);
}
BENCHMARK(SpinnerToPaintedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)
    ->ReportAggregatesOnly(false)->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    });

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SetUpDesktopRuntime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
