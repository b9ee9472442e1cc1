// The viewer's matte refinement on a 4096x2160 16-bit frame, under Qt's offscreen platform in a
// 1600x1000 window: from a change of the Refine tab's softness to the frame keyed again through
// the plug-in, refined with every stage on (soft edges, the light range, despill, despeckle,
// shrink, grow, feather, garbage and holdout mattes, the input's alpha kept) and painted. The
// pixels in view come first with the stages of one pixel each; despeckle, shrink, grow and
// feather look at the whole frame and follow with it. Goal: median <= 50 ms.
//   whole_frame_ms: from the change to the whole frame keyed and refined behind the picture;
//   during_whole_frame_ms (mean, and _max): the changes of a drag that follows, four more made
//     70 ms apart from the first's picture on (while the whole frames of the ones before are
//     keyed and refined), each to its own picture painted;
//   ui_max_block_ms: the longest the Qt thread was kept from a 1 ms timer meanwhile;
//   worker_ms: of the change's time, the worker's, from the request taken to its pictures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>

#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Windows.h"
#include "viewer/ViewerWindow.h"

namespace {

using namespace tarnwick_desktop;
using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A green backing lit unevenly, a subject of blocks with spill on their edges and specks.
QString WritePlate(const QTemporaryDir& folder) {
    const QString plate = folder.path() + "/green4k.png";
    QImage image(4096, 2160, QImage::Format_RGBA64);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double light = 0.6 + 0.6 * x / 4095.0;
            QColor c = QColor::fromRgbF(0.15f * float(light), 0.75f * float(light), 0.25f * float(light));
            const bool subject = (x / 256 + y / 256) % 3 == 0;
            if (subject) c = (x % 256 < 3 || y % 256 < 3) ? QColor(150, 190, 100) : QColor(200, 130, 100);
            if ((x * 7 + y * 13) % 997 == 0) c = QColor(200, 130, 100);  // specks
            image.setPixelColor(x, y, c);
        }
    image.save(plate);
    return plate;
}

void RefineChangeToPaintedFrame4K(benchmark::State& state) {
    QTemporaryDir folder;
    const QString plate = WritePlate(folder);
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
        tarnwick_engine::FilterKeySettings key;
        key.key = tarnwick_engine::Rgb8{30, 150, 50};
        key.threshold = tarnwick_engine::Rgb8{20, 30, 20};
        setup.block = tarnwick_engine::BuildFilterBlock(*plugin, key, &error);
        if (!setup.block) {
            state.SkipWithError(error.c_str());
            return;
        }
        tarnwick_refine::RefineSettings& r = setup.refine;
        r = tarnwick_refine::RefineDefaults();
        r.shrink = 2;
        r.grow = 3;
        r.feather = 10;
        r.garbage = tarnwick_refine::MaskSource{tarnwick_refine::PixelRect{64, 64, 3968, 2032}, {}};
        r.holdout = tarnwick_refine::MaskSource{tarnwick_refine::PixelRect{1800, 900, 400, 300}, {}};
        r.keepAlpha = true;
        setup.neverAsk = true;
        ViewerWindow window(*plugin, host, std::move(setup));
        window.resize(1600, 1000);
        window.show();
        // The filter's docked dialog runs its event loop inside Start until the window closes:
        // the measurement runs in that loop.
        QTimer::singleShot(0, &window, [&] {
            auto waitFor = [](auto done) {
                QElapsedTimer clock;
                clock.start();
                while (!done() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            };
            waitFor([&] { return window.Settled(); });
            QSpinBox* softness = window.Refinement()->Softness();
            double maxBlock = 0;
            auto last = Clock::now();
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(1);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const auto now = Clock::now();
                maxBlock = std::max(maxBlock, MsBetween(last, now));
                last = now;
            });
            auto change = [&](int value) {
                const std::uint64_t before = window.Requested();
                const auto start = Clock::now();
                softness->setValue(value);
                waitFor([&] { return window.Requested() > before && window.Painted() == window.Requested(); });
                return start;
            };
            int value = 12;
            double whole = 0, during = 0, duringMax = 0, worker = 0;
            for (auto _ : state) {
                value = value == 12 ? 20 : 12;
                last = Clock::now();
                tick.start();
                const auto start = change(value);
                const auto painted = Clock::now();
                if (window.Shown()) worker += window.Shown()->keyMilliseconds;
                // A drag's next values, while the whole frames of the ones before are keyed and refined.
                auto next = painted;
                Clock::time_point second;
                for (int k = 1; k <= 4; ++k) {
                    next += std::chrono::milliseconds(70);
                    waitFor([&] { return Clock::now() >= next; });
                    second = change(value + k);
                    const double ms = MsBetween(second, Clock::now());
                    during += ms / 4;
                    duringMax = std::max(duringMax, ms);
                }
                waitFor([&] { return window.Settled(); });
                whole += MsBetween(second, Clock::now());
                tick.stop();
                state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
            }
            const auto n = static_cast<double>(state.iterations());
            state.counters["whole_frame_ms"] = whole / n;
            state.counters["during_whole_frame_ms"] = during / n;
            state.counters["during_whole_frame_max_ms"] = duringMax;
            state.counters["ui_max_block_ms"] = maxBlock;
            state.counters["worker_ms"] = worker / n;
            window.close();
        });
        window.Start();
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    tarnhost::DestroyWindow(host);
}
BENCHMARK(RefineChangeToPaintedFrame4K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)
    ->ReportAggregatesOnly(false)->ComputeStatistics("max", [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    });

}  // namespace
