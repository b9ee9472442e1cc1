// tarnwick key / tarnwick composite: the filter in filter use and in compositor use.
#include <cstdio>
#include <optional>
#include <string>

#include "Commands.h"
#include "JobOptions.h"
#include "ProgressBar.h"
#include "frames/SourceImages.h"
#include "outputs/SafeOutput.h"
#include "pipeline/JobRun.h"
#include "pipeline/PluginPasses.h"
#include "pipeline/RunPreparation.h"
#include "plugin_host/FilterBlock.h"
#include "RefineChoices.h"
#include "refine/KeyChoice.h"
#include "refinement/RefineStages.h"
#include "tarnhost/Bitmaps.h"
#include "video/VideoRun.h"

namespace tarnwick_cli {
namespace {

struct KeyRun {
    PreparedRun& prepared;
    RunImages& images;
    // The refinement; null when none was asked for, so the pass's output is written exactly as
    // it came.
    const tarnwick_refine::RefineSettings* refine = nullptr;
    RunMasks* masks = nullptr;
    // How input k (0: IN or FG, 1: BG) is read: into the working space as that input.
    ReadOptions Reading(std::size_t k) const { return InputReading(prepared, k); }
};

// Compositor use, before any frame runs: a still that cannot be read, or a first frame whose FG
// and BG differ in size, would fail every frame alike, so either is said once here. A sequence's
// first frame that cannot be read is left to fail alone in the run. False with *error.
bool CheckCompositeInputs(KeyRun& run, const FrameFiles& files, std::string* error) {
    const LoadedImage* images[2] = {nullptr, nullptr};
    StillImage* stills[2] = {&run.images.Still(0), &run.images.Still(1)};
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
        if (read[k]) run.images.First().Keep(files.frame, k, std::move(*read[k]));
    return true;
}

// A mask file that cannot be used, or is not the first frame's size, would fail every frame
// alike, so it is said once before any frame runs. The frame read is handed to its work.
bool CheckFirstFrameMasks(KeyRun& run, const FrameFiles& files, std::string* error) {
    const auto& s = *run.refine;
    const bool files_ = (s.garbage && !s.garbage->rect) || (s.holdout && !s.holdout->rect);
    if (!files_) return true;
    // Input 0: IN, or FG of a composite, which the stage keys.
    const std::size_t input = 0;
    const std::string& path = files.inputs.front();
    StillImage& still = run.images.Still(0);
    const LoadedImage* image = nullptr;
    std::optional<LoadedImage> read;
    std::string ignored;
    if (still.IsStill()) {
        image = still.Get(path, run.Reading(0), &ignored);
    } else if (auto kept = run.images.First().Take(files.frame, input)) {
        read = std::move(kept);
        image = &*read;
    } else if ((read = ReadImage(path, &ignored, run.Reading(0)))) {
        image = &*read;
    }
    if (image == nullptr) return true;  // the frame fails alone, saying why
    const bool ok = run.masks->Get(image->bitmap->Width(), image->bitmap->Height(), files.frame, error) != nullptr;
    if (ok && read) run.images.First().Keep(files.frame, input, std::move(*read));
    if (!ok) *error += "; no frame was run";
    return ok;
}

// The key --pick X,Y:R averages, of the first frame being keyed (a still, a sequence's first
// frame or the clip's first frame in the run).
std::optional<Rgb8> PickSquare(const PreparedRun& run, PixelPos at, int radius, std::string* error, int* exitCode) {
    *exitCode = kExitFailed;
    const std::string& path = run.pickSource;
    auto picture = ReadKeyPicture(path, run.pickFrame, run.colour.get(), error);
    if (!picture) return std::nullopt;
    auto rgb = tarnwick_refine::AverageKey(picture->pixels, picture->width, picture->height, at.x, at.y, radius);
    if (!rgb) {
        *exitCode = kExitUsage;
        *error = PickOutside(at, path, *picture);
        return std::nullopt;
    }
    return Rgb8{(*rgb)[0], (*rgb)[1], (*rgb)[2]};
}

// The backing's colour, estimated from the first frame being keyed.
std::optional<Rgb8> EstimateKey(const PreparedRun& run, std::string* error, int* exitCode) {
    *exitCode = kExitFailed;
    const std::string& path = run.pickSource;
    auto picture = ReadKeyPicture(path, run.pickFrame, run.colour.get(), error);
    if (!picture) return std::nullopt;
    auto rgb = tarnwick_refine::EstimateBackingKey(picture->pixels, picture->width, picture->height);
    if (!rgb)
        return *error = "--auto-key: " + path + " has no coloured backing to key (no pixel leads the other two "
                                                "channels by an eighth); give --key or --pick",
               std::nullopt;
    return Rgb8{(*rgb)[0], (*rgb)[1], (*rgb)[2]};
}

// A key the tool chose is said, for people (scripts read the log).
void SayKey(const std::string& command, const PreparedRun& run, const Rgb8& key, const std::string& how) {
    if (run.quiet) return;
    std::fprintf(stderr, "tarnwick %s: key colour %d,%d,%d (%s)\n", command.c_str(), key[0], key[1], key[2],
                 how.c_str());
}

}  // namespace

int RunKeyCommand(const KeyCommandOptions& options, bool composite) {
    const std::string command = composite ? "composite" : "key";
    // Option values first, before any file is touched.
    FilterKeySettings keySettings;
    keySettings.configFile = options.config;
    if (options.key) {
        auto k = ParseFilterKey("--key", *options.key);
        if (!k) return PrintError(command, k.error), kExitUsage;
        keySettings.key = *k.value;
    }
    if (options.threshold) {
        auto t = ParseFilterThreshold("--threshold", *options.threshold);
        if (!t) return PrintError(command, t.error), kExitUsage;
        keySettings.threshold = *t.value;
    }
    if (options.autoKey && (options.key || options.common.pick))
        return PrintError(command, "--auto-key, --key and --pick each give the key colour; give one"), kExitUsage;
    // --pick X,Y:R averages a square; the run's own checks see X,Y.
    ImageCommandOptions common = options.common;
    int pickRadius = 0;
    if (common.pick) {
        if (const auto colon = common.pick->find(':'); colon != std::string::npos) {
            auto r = ParseInteger("--pick", std::string_view(*common.pick).substr(colon + 1), 0, 64);
            if (!r)
                return PrintError(command, "--pick \"" + *common.pick +
                                               "\": R after the colon is the square's half width, 0..64 (X,Y:2 "
                                               "averages 5 x 5 pixels)"),
                       kExitUsage;
            pickRadius = int(*r.value);
            common.pick = common.pick->substr(0, colon);
        }
    }
    const RefineChoice refinement = ChooseRefinement(options.refine, true);
    if (refinement.exitCode != kExitOk) return PrintError(command, refinement.error), refinement.exitCode;
    const bool refining = refinement.settings.Any();

    Job job;
    job.command = command;
    job.filterKey = keySettings;
    job.pickRadius = pickRadius;
    std::vector<JobInput> inputs;
    if (composite) {
        inputs = {{"FG", options.inputs.at(0)}, {"BG", options.inputs.at(1)}};
    } else {
        inputs = {{"IN", options.inputs.at(0)}};
    }
    if (options.saveConfig) job.extraOutputs.push_back(*options.saveConfig);
    if (options.refine.saveRefine) job.extraOutputs.push_back(*options.refine.saveRefine);
    // The filter changes only the alpha in filter use; the compositor and despill bring colour.
    job.keepsColour = !composite && !(refining && refinement.settings.despill);
    job.alpha = composite ? AlphaNeed::WhenAnInputHasAlpha : AlphaNeed::Always;
    if (refining) job.refinement = std::make_shared<const tarnwick_refine::RefineSettings>(refinement.settings);
    if (int rc = JobFromOptions(common, std::move(inputs), &job); rc != kExitOk) return rc;
    PreparedRun run;
    ProgressBar progress(!job.quiet && ProgressBar::StderrIsTerminal());
    run.progress = &progress;
    if (int rc = PrepareJob(job, &run); rc != kExitOk) return rc;
    FilterKeySettings& settings = *job.filterKey;

    std::string error;
    if (run.pick) {
        // The key comes from the first frame's image being keyed (the foreground).
        const std::string& from = run.pickSource;
        int rc = kExitOk;
        auto picked = pickRadius > 0 ? PickSquare(run, *run.pick, pickRadius, &error, &rc)
                                     : PickColor(from, *run.pick, &error, &rc, run.pickFrame, run.colour.get());
        if (!picked) return PrintError(command, error), rc;
        settings.key = *picked;
        if (pickRadius > 0) SayKey(command, run, *picked, "averaged around --pick " + *options.common.pick);
    }
    if (options.autoKey) {
        int rc = kExitOk;
        auto estimated = EstimateKey(run, &error, &rc);
        if (!estimated) return PrintError(command, error), rc;
        settings.key = *estimated;
        SayKey(command, run, *estimated, "estimated from the backing of " + run.pickSource);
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

    if (int rc = SaveRefinement(options.refine, refinement.settings, run.output.overwrite, &error); rc != kExitOk)
        return PrintError(command, error), rc;

    RunImages images(run);
    KeyRun keyRun{run, images};
    RunMasks masks(refinement.settings);
    if (refining) {
        keyRun.refine = &refinement.settings;
        keyRun.masks = &masks;
    }
    if (!run.video && composite && !run.frames.empty() && !CheckCompositeInputs(keyRun, run.frames.front(), &error))
        return PrintError(command, error), kExitFailed;
    if (!run.video && refining && !run.frames.empty() &&
        !CheckFirstFrameMasks(keyRun, run.frames.front(), &error))
        return PrintError(command, error), kExitFailed;
    const RunTotals totals = RunJob(run, images,
                                    FilterWork(*plugin, *block, keyRun.refine, keyRun.masks, composite,
                                               &run.output));
    return FinishRun(command, run, totals, DescribeFilterBlock(*block));
}

}  // namespace tarnwick_cli
