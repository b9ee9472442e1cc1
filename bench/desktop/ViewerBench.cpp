// The live viewer on Qt's offscreen platform, with a 4096x2160 16-bit frame: from a change of
// the effect page's red spinner (the runtime's user action, as a drag makes it) to the frame
// keyed again through the plug-in and painted. Goals: median <= 50 ms, and the Qt thread never
// kept from its events for more than 16 ms (ui_max_block_ms, the longest gap between ticks of a
// 1 ms timer while the change is keyed and painted, and the whole frame keyed after it).
// whole_frame_ms: from the change to the whole frame keyed (the picture comes first).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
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

// The application, timing each event it hands out while asked to: the longest, and what it was
// (a stall is either one long event, or time between events the Qt thread did not get).
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing || depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        const auto start = std::chrono::steady_clock::now();
        const bool done = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        --depth_;
        if (ms > longest) {
            longest = ms;
            longestWhat = std::string(receiver->metaObject()->className()) + " event " + std::to_string(event->type());
        }
        return done;
    }
    bool timing = false;
    double longest = 0;
    std::string longestWhat;

private:
    int depth_ = 0;
};

TimedApplication* Timed() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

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

// Playback from the decoded-frame cache: a 48-frame 16-bit uncompressed TIFF sequence (4K,
// 4096x2160, or HD, 1920x1080) read into the cache by a first pass, then played in a loop and
// keyed by the render effect as it plays, in a 1600x1000 window. fps: frames painted a second while playing at the
// target rate (24 for 4K, 60 for HD); fps_at_double_rate: the same asked twice as fast, the
// headroom; dropped: frames never shown at the target rate; late: frames shown after their time; ui_max_block_ms: the
// longest the Qt thread was kept from a 1 ms timer while playing, ui_longest_event_ms the longest
// event it handled meanwhile; fps_uncached and dropped_uncached: played once through before the
// first pass, every frame read (or decoded) as it plays; play_start_ms: Play itself;
// cache_mib and bound_mib: the decoded frames kept and the cache's bound. Goals: 4K >= 24 fps,
// HD >= 60 fps, ui_max_block_ms <= 16, cache_mib <= bound_mib.
// `clip`: an H.264 clip (8-bit 4:2:0, the ffmpeg command's default encoder settings) of the
// same 48 frames at `rate`, played at its own rate, in place of the TIFF sequence.
void PlaybackFromCache(benchmark::State& state, int width, int height, double rate, bool clip = false) {
    QTemporaryDir folder;
    {
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedChannels);
        make.start(TARNWICK_BENCH_FRAMES_PATH,
                   {folder.path(), "48", QString::number(width), QString::number(height), "tif"});
        if (!make.waitForFinished(600000) || make.exitCode() != 0) {
            state.SkipWithError("tarnwick-bench-frames could not write the TIFF sequence");
            return;
        }
    }
    const QString input = clip ? folder.path() + "/plate.mp4" : folder.path() + "/plate.####.tif";
    if (clip) {
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-framerate", QString::number(rate), "-start_number", "1", "-i",
                                folder.path() + "/plate.%04d.tif", "-c:v", "libx264", "-pix_fmt", "yuv420p", input});
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError("the ffmpeg command could not make the H.264 clip");
            return;
        }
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
        setup.input = input.toStdString();
        setup.frames = *FindFrames(setup.input, std::nullopt, &error);
        // The effect keys it: its page is not modal, so Start returns (the filter's docked dialog
        // would run its own event loop until the window closed).
        setup.scene = tarnhost::SceneWithEffect(*tarnwick_engine::EffectClass(*plugin), &error);
        if (!clip) setup.rate = rate;  // a clip plays at its own
        setup.neverAsk = true;
        ViewerWindow window(*plugin, host, std::move(setup));
        window.resize(1600, 1000);
        window.show();
        window.Start();
        // The window's own event loop, as the viewer runs in it: asleep until an event comes
        // (a loop that asked for events without end would keep the Qt thread busy, and the
        // scheduler would then make it wait its turn like any busy thread).
        auto waitFor = [](auto done, int ms) {
            QElapsedTimer clock;
            clock.start();
            if (done()) return;
            QEventLoop loop;
            QTimer check;
            check.setInterval(5);
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (done() || clock.elapsed() >= ms) loop.quit();
            });
            check.start();
            loop.exec();
        };
        waitFor([&] { return window.Settled(); }, 60000);
        // Played once through before anything is kept: each frame read from its file, or
        // decoded from the clip, as it plays.
        window.Playback().SetMode(PlayMode::Once);
        window.Play();
        waitFor([&] { return !window.Playback().Playing(); }, 600000);
        const double fpsUncached = window.Playback().AchievedRate();
        const auto droppedUncached = window.Playback().Dropped();
        waitFor([&] { return window.Settled(); }, 60000);
        // The first pass: every frame decoded into the cache.
        std::vector<FrameRef> files;
        {
            auto frames = FindFrames(input.toStdString(), std::nullopt, &error);
            for (std::size_t i = 0; i < frames->frames.size(); ++i) files.push_back({frames->source, frames->sourceIndex[i]});
        }
        const std::size_t count = files.size();
        window.Cache().ReadAhead(files);
        waitFor([&] { return window.Cache().Frames() >= count; }, 600000);

        double maxBlock = 0;
        auto last = std::chrono::steady_clock::now();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = std::chrono::steady_clock::now();
            maxBlock = std::max(maxBlock, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        // Plays `seconds` at `at` frames a second; answers the frames painted a second.
        double startMs = 0;
        std::uint64_t late = 0;
        auto play = [&](double at, double seconds, std::uint64_t* dropped) {
            window.Playback().SetFrames(48, at);
            window.Playback().SetMode(PlayMode::Loop);
            const auto start = std::chrono::steady_clock::now();
            window.Play();
            // Starting (the run made and its threads started; the effect's scene is read off the
            // Qt thread) is timed apart.
            startMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            last = std::chrono::steady_clock::now();
            maxBlock = 0;
            Timed()->longest = 0;
            Timed()->timing = true;
            tick.start();
            waitFor([&] { return false; }, static_cast<int>(seconds * 1000));
            Timed()->timing = false;
            const double fps = window.Playback().AchievedRate();
            if (dropped) {
                *dropped = window.Playback().Dropped();
                late = window.Playback().Late();
            }
            window.StopPlaying();
            tick.stop();
            waitFor([&] { return window.Settled(); }, 60000);
            return fps;
        };
        double fps = 0, unthrottled = 0;
        std::uint64_t dropped = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            fps = play(rate, 4, &dropped);
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const double blockAtRate = maxBlock, startAtRate = startMs, eventAtRate = Timed()->longest;
        const std::string eventWhat = Timed()->longestWhat;
        unthrottled = play(2 * rate, 3, nullptr);
        state.counters["fps"] = fps;
        state.counters["fps_at_double_rate"] = unthrottled;
        state.counters["fps_uncached"] = fpsUncached;
        state.counters["dropped_uncached"] = static_cast<double>(droppedUncached);
        state.counters["play_start_ms"] = startAtRate;
        state.counters["dropped"] = static_cast<double>(dropped);
        state.counters["late"] = static_cast<double>(late);
        state.counters["ui_max_block_ms"] = blockAtRate;
        state.counters["ui_longest_event_ms"] = eventAtRate;
        state.SetLabel("longest event: " + eventWhat);
        state.counters["cache_mib"] = static_cast<double>(window.Cache().Bytes() >> 20);
        state.counters["bound_mib"] = static_cast<double>(window.Cache().Bound() >> 20);
        window.close();
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    tarnhost::DestroyWindow(host);
}
void Playback4K(benchmark::State& state) { PlaybackFromCache(state, 4096, 2160, 24); }
void PlaybackHD(benchmark::State& state) { PlaybackFromCache(state, 1920, 1080, 60); }
void PlaybackClipHD(benchmark::State& state) { PlaybackFromCache(state, 1920, 1080, 60, true); }
BENCHMARK(PlaybackHD)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PlaybackClipHD)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Playback4K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TimedApplication app(argc, argv);
    SetUpDesktopRuntime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
