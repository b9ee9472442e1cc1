// tarnwick key / tarnwick composite: the filter in filter use and in compositor use.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "FilterBlock.h"
#include "ImageCommand.h"
#include "SafeOutput.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_cli {
namespace {

std::uint64_t CountTransparent(const Bitmap& bm) {
    const BMM_Color_64* px = tarnhost::Pixels(bm);
    const std::size_t n = std::size_t(bm.Width()) * bm.Height();
    std::uint64_t keyed = 0;
    for (std::size_t i = 0; i < n; ++i) keyed += px[i].a == 0;
    return keyed;
}

// Pixels where the foreground was keyed out: the result is not the foreground pixel.
std::uint64_t CountShowingThrough(const Bitmap& result, const Bitmap& fg) {
    const BMM_Color_64* r = tarnhost::Pixels(result);
    const BMM_Color_64* f = tarnhost::Pixels(fg);
    const std::size_t n = std::size_t(result.Width()) * result.Height();
    std::uint64_t keyed = 0;
    for (std::size_t i = 0; i < n; ++i)
        keyed += r[i].r != f[i].r || r[i].g != f[i].g || r[i].b != f[i].b || r[i].a != f[i].a;
    return keyed;
}

FrameOutcome Failed(std::string message) { return {FrameOutcome::Failed, std::move(message), 0, 0}; }

FrameOutcome KeyFrame(const tarnhost::Plugin& plugin, const FilterBlock& block, const OutputOptions& out,
                      bool composite, const FrameFiles& files, Worker& worker) {
    std::string error;
    // Compositor use: inputs are FG then BG; the source is BG.
    auto source = ReadImage(files.inputs.back(), &error);
    if (!source) return Failed(error);
    std::optional<LoadedImage> fg;
    if (composite) {
        fg = ReadImage(files.inputs.front(), &error);
        if (!fg) return Failed(error);
        const Bitmap &f = *fg->bitmap, &b = *source->bitmap;
        if (f.Width() != b.Width() || f.Height() != b.Height())
            return Failed("FG " + files.inputs.front() + " is " + std::to_string(f.Width()) + " x " +
                          std::to_string(f.Height()) + " but BG " + files.inputs.back() + " is " +
                          std::to_string(b.Width()) + " x " + std::to_string(b.Height()) +
                          "; the two must be the same size");
    }
    FilterPtr filter = NewFilter(plugin);
    if (!filter) return Failed("the plug-in did not create its filter");
    if (!filter->ReadConfig(block.data())) return Failed("the filter refused the settings block");
    filter->SetSource(source->bitmap.get());
    if (fg) filter->SetForeground(fg->bitmap.get());

    PassMonitor monitor(worker.progress, worker.slot);
    worker.window->Attach(&monitor);
    filter->RunPass(worker.window->Handle());
    worker.window->Attach(nullptr);
    filter.reset();
    if (monitor.Stopped()) return {FrameOutcome::Interrupted, {}, 0, 0};
    // The pass answers TRUE however it ended; one that did not reach every row failed.
    const int rows = source->bitmap->Height();
    if (monitor.RowsStarted() != rows)
        return Failed("the filter stopped after " + std::to_string(monitor.RowsStarted()) + " of " +
                      std::to_string(rows) + " rows; nothing was written");

    Bitmap& result = *source->bitmap;
    FrameOutcome done;
    done.pixels = std::uint64_t(result.Width()) * result.Height();
    done.keyed = fg ? CountShowingThrough(result, *fg->bitmap) : CountTransparent(result);
    fg.reset();  // free the foreground before encoding
    if (!WriteFrameOutputs(result, source->origin, files, out, &error)) return Failed(error);
    return done;
}

}  // namespace

int RunKeyCommand(const KeyCommandOptions& options, bool composite) {
    const std::string command = composite ? "composite" : "key";
    // Option values first, before any file is touched.
    FilterKeySettings settings;
    settings.configFile = options.config;
    if (options.key) {
        auto k = ParseKeyColor("--key", *options.key);
        if (!k) return PrintError(command, k.error), kExitUsage;
        settings.key = *k.value;
    }
    if (options.threshold) {
        auto t = ParseThreshold("--threshold", *options.threshold);
        if (!t) return PrintError(command, t.error), kExitUsage;
        settings.threshold = *t.value;
    }
    if (options.key && options.common.pick)
        return PrintError(command, "--key and --pick both give the key colour; give one"), kExitUsage;

    std::vector<std::pair<std::string, std::string>> inputs;
    if (composite) {
        inputs = {{"FG", options.inputs.at(0)}, {"BG", options.inputs.at(1)}};
    } else {
        inputs = {{"IN", options.inputs.at(0)}};
    }
    std::vector<std::string> extra;
    if (options.saveConfig) extra.push_back(*options.saveConfig);
    PreparedRun run;
    if (int rc = PrepareImageCommand(command, options.common, inputs, extra, &run); rc != kExitOk) return rc;

    std::string error;
    if (run.pick) {
        // The key comes from the first frame's image being keyed (the foreground).
        const std::string& from = run.pickSource;
        auto picked = PickColor(from, *run.pick, &error);
        if (!picked) return PrintError(command, error), kExitFailed;
        settings.key = *picked;
    }
    auto plugin = LoadTarnwick(run.pluginPath, &error);
    if (!plugin) return PrintError(command, error), kExitFailed;
    if (FilterClass(*plugin) == nullptr)
        return PrintError(command, run.pluginPath + ": the module offers no Tarnwick filter"), kExitFailed;
    auto block = BuildFilterBlock(*plugin, settings, &error);
    if (!block) return PrintError(command, error), kExitFailed;
    if (options.saveConfig) {
        const std::string bytes(block->begin(), block->end());
        if (!WriteFileSafely(*options.saveConfig, bytes, run.output.overwrite, &error))
            return PrintError(command, error), kExitFailed;
    }

    const RunTotals totals = RunFrames(run.frames, run.jobs, run.quiet, [&](const FrameFiles& f, Worker& w) {
        return KeyFrame(*plugin, *block, run.output, composite, f, w);
    });
    return FinishRun(command, run, totals);
}

}  // namespace tarnwick_cli
