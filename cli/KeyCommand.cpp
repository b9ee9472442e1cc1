// tarnwick key / tarnwick composite: the filter in filter use and in compositor use.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "Commands.h"
#include "frames/SourceImages.h"
#include "outputs/SafeOutput.h"
#include "pipeline/PluginPasses.h"
#include "pipeline/RunPreparation.h"
#include "plugin_host/FilterBlock.h"
#include "tarnhost/Bitmaps.h"
#include "video/VideoRun.h"

namespace tarnwick_cli {
namespace {

struct KeyRun {
    const tarnhost::Plugin& plugin;
    const FilterBlock& block;
    const OutputOptions& out;
    ReadOptions reading;
    bool composite;
    StillImage& stillFg;
    StillImage& stillBg;
    FirstFrameInputs& first;
    // How input k (0: IN or FG, 1: BG) is read: into the working space as that input.
    ReadOptions Reading(std::size_t k) const {
        ReadOptions r = reading;
        r.colourInput = k;
        return r;
    }
};

std::string SizeMismatch(const std::string& fgPath, const Bitmap& f, const std::string& bgPath, const Bitmap& b) {
    return "FG " + fgPath + " is " + std::to_string(f.Width()) + " x " + std::to_string(f.Height()) + " but BG " +
           bgPath + " is " + std::to_string(b.Width()) + " x " + std::to_string(b.Height()) +
           "; the two must be the same size";
}

// Compositor use, before any frame runs: a still that cannot be read, or a first frame whose FG
// and BG differ in size, would fail every frame alike, so either is said once here. A sequence's
// first frame that cannot be read is left to fail alone in the run. False with *error.
bool CheckCompositeInputs(KeyRun& run, const FrameFiles& files, std::string* error) {
    const LoadedImage* images[2] = {nullptr, nullptr};
    StillImage* stills[2] = {&run.stillFg, &run.stillBg};
    std::optional<LoadedImage> read[2];
    for (std::size_t k = 0; k < 2; ++k) {
        const std::string& path = files.inputs.at(k);
        if (stills[k]->IsStill()) {
            if (!(images[k] = stills[k]->Get(path, run.Reading(k), error))) return false;
        } else {
            std::string ignored;
            if (!(read[k] = ReadImage(path, &ignored, run.Reading(k)))) continue;
            images[k] = &*read[k];
        }
    }
    const bool bothRead = images[0] != nullptr && images[1] != nullptr;
    if (bothRead) {
        const Bitmap &f = *images[0]->bitmap, &b = *images[1]->bitmap;
        if (f.Width() != b.Width() || f.Height() != b.Height()) {
            *error = SizeMismatch(files.inputs[0], f, files.inputs[1], b) + "; no frame was run";
            return false;
        }
    }
    for (std::size_t k = 0; k < 2; ++k)
        if (read[k]) run.first.Keep(files.frame, k, std::move(*read[k]));
    return true;
}

Depth Deeper(Depth a, Depth b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

FrameOutcome KeyFrame(KeyRun& run, const FrameFiles& files, Worker& worker) {
    std::string error;
    // A frame's own images are read into the worker's kept memory; a still is read once for the
    // whole run, into memory of its own.
    // Compositor use: inputs are FG then BG; the source is BG.
    const std::size_t sourceInput = files.inputs.size() - 1;
    ReadOptions reading = run.Reading(sourceInput);
    reading.pool = worker.pool;
    const std::string& sourcePath = files.inputs.back();
    std::optional<LoadedImage> source;
    if (run.stillBg.IsStill()) {
        const LoadedImage* still = run.stillBg.Get(sourcePath, run.Reading(sourceInput), &error);
        if (still == nullptr || !(source = CopyOf(*still, sourcePath, worker.pool, &error)))
            return FrameOutcome::Fail(error);
    } else if (!(source = run.first.Take(files.frame, 1))) {
        source = ReadImage(sourcePath, &error, reading);
        if (!source) return FrameOutcome::Fail(error);
    }
    std::optional<LoadedImage> ownFg;
    const LoadedImage* fg = nullptr;
    if (run.composite) {
        const std::string& fgPath = files.inputs.front();
        ReadOptions fgReading = run.Reading(0);
        fgReading.pool = worker.pool;
        if (run.stillFg.IsStill()) {
            fg = run.stillFg.Get(fgPath, run.Reading(0), &error);
        } else if ((ownFg = run.first.Take(files.frame, 0)) || (ownFg = ReadImage(fgPath, &error, fgReading))) {
            fg = &*ownFg;
        }
        if (fg == nullptr) return FrameOutcome::Fail(error);
        const Bitmap &f = *fg->bitmap, &b = *source->bitmap;
        if (f.Width() != b.Width() || f.Height() != b.Height())
            return FrameOutcome::Fail(SizeMismatch(fgPath, f, sourcePath, b));
        // The result holds foreground pixels too: it keeps the deeper of the two inputs' depths.
        source->origin.depth = Deeper(source->origin.depth, fg->origin.depth);
    }
    const Bitmap* fgBitmap = fg ? fg->bitmap.get() : nullptr;
    FrameOutcome done = RunPassWithStages(run.out.stages, files.frame, *source->bitmap, fgBitmap,
                                          [&] { return RunFilterPass(run.plugin, run.block, *source->bitmap, fgBitmap, worker); });
    if (done.kind != FrameOutcome::Done) return done;
    ownFg.reset();  // free the foreground before encoding
    if (!WriteFrameOutputs(*source->bitmap, source->origin, files, run.out, &error, worker.pool))
        return FrameOutcome::Fail(error);
    return done;
}

// Values at frames are the effect's; the filter keeps one setting.
bool Animated(const std::optional<std::string>& value, const char* option, const std::string& command) {
    if (!value || value->find('@') == std::string::npos) return false;
    PrintError(command, std::string(option) + " \"" + *value +
                            "\": values at frames (VALUE@FRAME) are for the effect only (tarnwick effect); the "
                            "filter takes one " + (std::strcmp(option, "--key") == 0 ? "key colour" : "threshold"));
    return true;
}

}  // namespace

int RunKeyCommand(const KeyCommandOptions& options, bool composite) {
    const std::string command = composite ? "composite" : "key";
    // Option values first, before any file is touched.
    if (Animated(options.key, "--key", command) || Animated(options.threshold, "--threshold", command))
        return kExitUsage;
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
    // The filter changes only the alpha in filter use; the compositor brings foreground colour.
    if (int rc = PrepareImageCommand(command, options.common, inputs, extra, !composite,
                                     composite ? AlphaNeed::WhenAnInputHasAlpha : AlphaNeed::Always, &run);
        rc != kExitOk)
        return rc;

    std::string error;
    if (run.pick) {
        // The key comes from the first frame's image being keyed (the foreground).
        const std::string& from = run.pickSource;
        int rc = kExitOk;
        auto picked = PickColor(from, *run.pick, &error, &rc, run.pickFrame, run.colour.get());
        if (!picked) return PrintError(command, error), rc;
        settings.key = *picked;
    }
    auto plugin = LoadTarnwick(run.pluginPath, &error);
    if (!plugin) return PrintError(command, error), kExitFailed;
    if (FilterClass(*plugin) == nullptr)
        return PrintError(command, ModuleProblem(*plugin, "the module offers no Tarnwick filter")), kExitFailed;
    auto block = BuildFilterBlock(*plugin, settings, &error);
    if (!block) return PrintError(command, error), kExitFailed;
    if (options.saveConfig) {
        const std::string bytes(block->begin(), block->end());
        if (!WriteFileSafely(*options.saveConfig, bytes, run.output.overwrite, &error))
            return PrintError(command, error), kExitFailed;
    }

    // A still is one file for every frame of a sequence.
    auto still = [&](std::size_t k) {
        return run.frames.size() > 1 && run.frames.front().inputs.at(k) == run.frames.back().inputs.at(k);
    };
    StillImage stillFg(composite && still(0)), stillBg(composite && still(1));
    FirstFrameInputs first;
    KeyRun keyRun{*plugin, *block, run.output, InputReading(run), composite, stillFg, stillBg, first};
    if (!run.video && composite && !run.frames.empty() && !CheckCompositeInputs(keyRun, run.frames.front(), &error))
        return PrintError(command, error), kExitFailed;
    const RunTotals totals =
        run.video ? RunVideoFrames(run, [&](long long, Bitmap& source, const Bitmap* fg,
                                            Worker& w) { return RunFilterPass(keyRun.plugin, keyRun.block, source, fg, w); })
                  : RunFrames(run.frames, run.jobs, run.quiet,
                              [&](const FrameFiles& f, Worker& w) { return KeyFrame(keyRun, f, w); });
    return FinishRun(command, run, totals, DescribeFilterBlock(*block));
}

}  // namespace tarnwick_cli
