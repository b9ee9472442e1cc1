#include "pipeline/FrameRun.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "colour/ColourStage.h"
#include "frames/FileOrPattern.h"
#include "frames/FrameScan.h"
#include "frames/OutputPixels.h"
#include "outputs/SafeOutput.h"
#include "pipeline/Pipeline.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {
namespace fs = std::filesystem;

namespace {

std::string FrameLabel(const FrameFiles& f, bool sequence) {
    return sequence ? "frame " + std::to_string(f.frame) + ": " : "";
}

}  // namespace

std::optional<std::vector<FrameFiles>> PlanFrames(const std::vector<std::pair<std::string, std::string>>& inputs,
                                                  const std::string& output,
                                                  const std::optional<std::string>& matte,
                                                  const std::optional<std::string>& preview,
                                                  const std::vector<long long>& frames, std::string* error,
                                                  long long outputOffset) {
    std::vector<FramePattern> in;
    bool anySequence = false;
    for (const auto& [label, text] : inputs) {
        auto p = FileOrPattern(label, text);
        if (!p) {
            *error = p.error;
            return std::nullopt;
        }
        anySequence |= p.value->isSequence;
        in.push_back(*p.value);
    }
    // Outputs follow their inputs: when every input is one file, so is each output, named as
    // written ("logo@2x_k.png").
    auto parseOut = [&](const std::string& label, const std::string& text) -> std::optional<FramePattern> {
        auto p = anySequence ? ParseFramePattern(label, text) : LiteralName(label, text);
        if (!p) {
            *error = p.error;
            return std::nullopt;
        }
        if (!frames.empty() && frames.size() > 1 && !p.value->isSequence) {
            *error = label + " \"" + text + "\": several frames would all write this one file; "
                     "name it with a frame pattern such as shot_key.####.png";
            return std::nullopt;
        }
        if (frames.empty() && p.value->isSequence) {
            *error = label + " \"" + text + "\" is a frame pattern: give the frames with --frames (for example --frames 1-240)";
            return std::nullopt;
        }
        return p.value;
    };
    if (anySequence && frames.empty()) {
        *error = "the input is a frame pattern: give the frames with --frames (for example --frames 1-240)";
        return std::nullopt;
    }
    if (!anySequence && !frames.empty()) {
        *error = "--frames needs an input named with a frame pattern (for example shot.####.exr)";
        return std::nullopt;
    }
    const auto out = parseOut("-o", output);
    if (!out) return std::nullopt;
    std::optional<FramePattern> matteP, previewP;
    if (matte && !(matteP = parseOut("--matte", *matte))) return std::nullopt;
    if (preview && !(previewP = parseOut("--preview", *preview))) return std::nullopt;

    std::vector<FrameFiles> plan;
    const std::vector<long long> single{0};
    for (long long f : frames.empty() ? single : frames) {
        FrameFiles ff;
        ff.frame = f;
        for (const auto& p : in) ff.inputs.push_back(p.FileFor(f));
        ff.output = out->FileFor(f + outputOffset);
        if (matteP) ff.matte = matteP->FileFor(f + outputOffset);
        if (previewP) ff.preview = previewP->FileFor(f + outputOffset);
        plan.push_back(std::move(ff));
    }
    return plan;
}

std::optional<FrameOutcome> PassEndedEarly(const PassMonitor& monitor, const std::string& who) {
    if (monitor.Stopped()) return FrameOutcome::Stopped();
    const std::uint64_t rows = static_cast<std::uint64_t>(monitor.RowsExpected());
    if (monitor.RowsWritten() != rows)
        return FrameOutcome::Fail(who + " stopped after " + std::to_string(monitor.RowsWritten()) + " of " +
                                  std::to_string(rows) + " rows; nothing was written");
    return std::nullopt;
}

namespace {

// Problems of one kind found over many frames, reported in one line: the first one found, and
// how many more there were.
class Problems {
public:
    void Add(const std::string& kind, std::string message) {
        for (auto& p : list_)
            if (p.kind == kind) {
                ++p.more;
                return;
            }
        list_.push_back({kind, std::move(message), 0});
    }
    bool Empty() const { return list_.empty(); }
    std::string Text() const {
        std::string text;
        for (const auto& p : list_) {
            if (!text.empty()) text += "\n";
            text += p.message;
            if (p.more) text += " (and " + std::to_string(p.more) + " more like it)";
        }
        return text;
    }

private:
    struct Problem {
        std::string kind;
        std::string message;
        std::size_t more;
    };
    std::vector<Problem> list_;
};

bool NonEmptyFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

}  // namespace

int CheckFrames(std::vector<FrameFiles>& frames, const std::vector<std::pair<std::string, std::string>>& inputNames,
                const OutputOptions& options, const std::vector<std::string>& extraOutputs, std::size_t* skipped,
                std::string* error, ScanProgress* progress) {
    const bool sequence = frames.size() > 1;
    CanonicalNames names;
    auto Canonical = [&](const std::string& path) { return names.Of(path); };
    std::size_t looks = 0;

    // Inputs. A still used by every frame is looked at once.
    Problems inputProblems;
    std::set<std::string> inputs, looked;
    for (std::size_t k = 0; k < inputNames.size(); ++k) {
        std::size_t missing = 0, distinct = 0;
        std::string firstMissing;
        for (const auto& f : frames) {
            if (progress) progress->Step(looks++);
            const std::string& in = f.inputs.at(k);
            inputs.insert(Canonical(in));
            if (!looked.insert(in).second) continue;
            ++distinct;
            const std::string label = FrameLabel(f, sequence);
            std::error_code ec;
            const fs::file_status st = fs::status(in, ec);
            if (ec && ec != std::errc::no_such_file_or_directory) {
                inputProblems.Add("check" + std::to_string(k), label + in + ": cannot be looked at: " + ec.message());
            } else if (!fs::exists(st)) {
                if (missing++ == 0) firstMissing = label + in + ": no such file";
            } else if (fs::is_directory(st)) {
                inputProblems.Add("folder" + std::to_string(k), label + in + ": is a folder, not an image");
            } else {
                std::string why;
                if (!CheckReadable(in, &why)) inputProblems.Add("read" + std::to_string(k), label + why);
            }
        }
        if (missing == 0) continue;
        const auto& [name, text] = inputNames[k];
        if (missing == distinct && distinct > 1) {
            inputProblems.Add("missing" + std::to_string(k),
                              name + " \"" + text + "\": none of its " + std::to_string(distinct) +
                                  " files exist (the first would be " + frames.front().inputs.at(k) +
                                  "); check the name, the frames and the pattern's padding (#### pads to 4 digits)");
        } else {
            inputProblems.Add("missing" + std::to_string(k),
                              firstMissing + (missing > 1 ? " (and " + std::to_string(missing - 1) + " more frames of " +
                                                                name + ")"
                                                          : std::string()));
        }
    }

    // Outputs.
    Problems outputProblems;
    std::set<std::string> folders;
    auto checkFolder = [&](const std::string& path) {
        fs::path parent = fs::path(path).parent_path();
        const std::string shown = parent.empty() ? "." : parent.string();
        if (!folders.insert(shown).second) return true;
        std::error_code ec;
        const fs::file_status st = fs::status(parent.empty() ? fs::path(".") : parent, ec);
        if (!fs::is_directory(st)) {
            outputProblems.Add("folder " + shown, path + (!fs::exists(st) ? ": the folder " + shown + " does not exist"
                                                                          : ": " + shown + " is a file, not a folder"));
            return false;
        }
        if (access(shown.c_str(), W_OK | X_OK) != 0) {
            outputProblems.Add("folder " + shown,
                               path + ": cannot write into the folder " + shown + ": " + std::strerror(errno));
            return false;
        }
        return true;
    };
    // Whether the output may be written as far as it goes by itself; problems are recorded.
    auto checkOutput = [&](const std::string& label, const std::string& kind, const std::string& path) {
        if (!checkFolder(path)) return false;
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            outputProblems.Add("dir" + kind, label + path + ": is a folder; name an output file");
            return false;
        }
        if (inputs.count(Canonical(path)) && !options.overwrite) {
            outputProblems.Add("input" + kind, label + path + ": is also an input; writing over an input needs --overwrite");
            return false;
        }
        return true;
    };

    std::set<std::string> written;
    std::vector<FrameFiles> kept;
    *skipped = 0;
    static const char* kKinds[] = {"-o", "--matte", "--preview"};
    for (auto& f : frames) {
        if (progress) progress->Step(looks++);
        const std::string label = FrameLabel(f, sequence);
        std::vector<std::pair<const char*, std::string>> outs{{kKinds[0], f.output}};
        if (f.matte) outs.push_back({kKinds[1], *f.matte});
        if (f.preview) outs.push_back({kKinds[2], *f.preview});
        bool usable = true, allDone = true;
        std::vector<bool> fine;
        for (const auto& [kind, o] : outs) {
            if (!written.insert(Canonical(o)).second)
                outputProblems.Add(std::string("twice") + kind,
                                   label + o + ": written twice in this run (" + kind +
                                       " names a file another output writes); give each output its own name");
            fine.push_back(checkOutput(label, kind, o));
            usable &= fine.back();
            allDone &= NonEmptyFile(o);
        }
        if (options.skipExisting && usable && allDone) {
            ++*skipped;
            continue;
        }
        if (options.overwrite || options.skipExisting)
            for (std::size_t i = 0; i < outs.size(); ++i)
                if (fine[i] && IsReadOnlyFile(outs[i].second))
                    outputProblems.Add(std::string("read-only") + outs[i].first, label + ReadOnlyRefusal(outs[i].second));
        if (!options.overwrite && !options.skipExisting)
            for (std::size_t i = 0; i < outs.size(); ++i) {
                const auto& [kind, o] = outs[i];
                std::error_code ec;
                if (fine[i] && fs::exists(fs::symlink_status(o, ec)))
                    outputProblems.Add(std::string("exists") + kind,
                                       label + o + ": already exists; use --overwrite to replace it" +
                                           (sequence ? std::string(" (or --skip-existing to keep finished frames)")
                                                     : std::string()));
            }
        kept.push_back(std::move(f));
    }
    for (const auto& o : extraOutputs) {
        if (!written.insert(Canonical(o)).second)
            outputProblems.Add("twice " + o, o + ": written twice in this run; give each output its own name");
        if (!checkOutput("", o, o)) continue;
        if (options.overwrite && IsReadOnlyFile(o)) outputProblems.Add("read-only " + o, ReadOnlyRefusal(o));
        std::error_code ec;
        if (!options.overwrite && fs::exists(fs::symlink_status(o, ec)))
            outputProblems.Add("exists " + o, o + ": already exists; use --overwrite to replace it");
    }
    frames = std::move(kept);
    if (progress) progress->Clear();
    if (inputProblems.Empty() && outputProblems.Empty()) return kExitOk;
    *error = inputProblems.Text();
    if (!outputProblems.Empty()) *error += (error->empty() ? "" : "\n") + outputProblems.Text();
    return inputProblems.Empty() ? kExitUsage : kExitFailed;
}

bool FindOutputFormats(const FrameFiles& first, const WriteOptions& write, OutputFormats* formats,
                       std::string* error) {
    auto format = [&](const std::string& path) -> std::optional<OutputFormat> {
        auto f = FindOutputFormat(path, error);
        if (!f) return std::nullopt;
        if (write.depth && !OutputDepth(*f, path, Depth::U16, write.depth, error)) return std::nullopt;
        if (write.compression && !CheckCompression(*f, path, *write.compression, error)) return std::nullopt;
        return f;
    };
    auto main = format(first.output);
    if (!main) return false;
    formats->main = *main;
    if (first.matte && !(formats->matte = format(*first.matte))) return false;
    if (first.preview && !(formats->preview = format(*first.preview))) return false;
    return true;
}

RunTotals RunFrames(const std::vector<FrameFiles>& frames, int jobs, bool quiet, const FrameWork& work) {
    NoSink sink;
    (void)quiet;  // nothing is drawn: the work reports no progress
    return RunPipeline(frames, {}, sink, {jobs, nullptr},
                       [&](PipelineFrame& frame, Worker& worker) { return work(*frame.files, worker); });
}

namespace {

// A preview's samples: from the worker's pool, which takes them back when the frame is written.
class PreviewBuffer {
public:
    PreviewBuffer(BitmapPool* pool, std::size_t bytes)
        : pool_(pool),
          buffer_(pool ? pool->TakeBuffer(BitmapPool::kPixelOffset + bytes) : PageBuffer(BitmapPool::kPixelOffset + bytes)) {}
    ~PreviewBuffer() {
        if (pool_) pool_->Give(std::move(buffer_));
    }
    PreviewBuffer(const PreviewBuffer&) = delete;
    PreviewBuffer& operator=(const PreviewBuffer&) = delete;
    std::uint16_t* samples() const {
        return reinterpret_cast<std::uint16_t*>(buffer_.data() + BitmapPool::kPixelOffset);
    }

private:
    BitmapPool* pool_;
    PageBuffer buffer_;
};

}  // namespace

bool WriteFrameOutputs(Bitmap& result, const ImageOrigin& origin, const FrameFiles& files,
                       const OutputOptions& options, std::string* error, BitmapPool* pool) {
    // The main output is put in place first: should that fail, the matte and preview never
    // appear beside a frame reported failed.
    OutputSet set;
    const std::string mainTemp = set.Add(files.output);
    const int w = result.Width(), h = result.Height();
    auto* samples = reinterpret_cast<const std::uint16_t*>(tarnhost::Pixels(result));
    WriteOptions plain = options.write;
    plain.premultiplied = false;
    plain.keepStored = false;
    if (files.preview && options.formats.preview) {
        const PreviewBuffer rgb(pool, std::max<std::size_t>(1, std::size_t(w) * std::size_t(h)) * 3 * sizeof(std::uint16_t));
        PreviewPixels(tarnhost::Pixels(result), w, h, 3, rgb.samples());
        if (options.colour) options.colour->PreviewFromWorking(rgb.samples(), std::size_t(w) * std::size_t(h));
        const std::string temp = set.Add(*files.preview);
        if (!WriteImage(temp, *files.preview, *options.formats.preview, PixelSource{rgb.samples(), 3, 3, w, h}, origin,
                        plain, error))
            return false;
    }
    if (files.matte && options.formats.matte) {
        const std::string temp = set.Add(*files.matte);
        if (!WriteImage(temp, *files.matte, *options.formats.matte, PixelSource{samples + 3, 1, 4, w, h}, origin,
                        plain, error))
            return false;
    }
    WriteOptions main = options.write;
    main.premultiplied = options.premultiply;
    // The main output is written last, and alone uses the input's own samples: each band of them
    // goes as soon as it is written, unless another frame shares them.
    main.releaseStored = origin.stored && origin.stored.use_count() == 1;
    const ImageOrigin* written = &origin;
    ImageOrigin managed;
    if (options.colour) {
        // Into the output's space: a float output from float samples made here (the input's own,
        // converted, where the output would have kept them), an integer one in place.
        managed = origin;
        if (origin.info) {
            auto info = std::make_shared<imageio::ImageInfo>(*origin.info);
            info->metadata.Set("oiio:ColorSpace", options.colour->OutputSpace());
            managed.info = std::move(info);
        }
        const bool own = WritesStored(options.formats.main, origin, options.write);
        std::string ignored;
        const auto depth = OutputDepth(options.formats.main, files.output, origin.depth, options.write.depth, &ignored);
        // A command that changes only the alpha has its colour from the input's own samples:
        // the working pixels may have been converted, and are only what the plug-in keyed.
        const float* ownRgb =
            !own && origin.ownColour && origin.ownColour->size() == 3 * std::size_t(w) * std::size_t(h)
                ? origin.ownColour->data()
                : nullptr;
        if (ownRgb || options.colour->ConvertsMain(own)) {
            if (depth && (*depth == Depth::Half || *depth == Depth::Float)) {
                managed.stored = options.colour->MainFloat(own ? origin.stored.get() : nullptr, ownRgb, result,
                                                           origin.hadAlpha);
                main.keepStored = true;
                main.releaseStored = true;
            } else if (ownRgb) {
                options.colour->MainFromOwn(ownRgb, const_cast<std::uint16_t*>(samples), std::size_t(w) * std::size_t(h),
                                            depth && *depth == Depth::U8);
            } else {
                options.colour->MainFromWorking(const_cast<std::uint16_t*>(samples), std::size_t(w) * std::size_t(h));
            }
        }
        written = &managed;
    }
    if (options.premultiply) Premultiply(tarnhost::Pixels(result), std::size_t(w) * h);
    const int channels = options.formats.main.storesAlpha ? 4 : 3;
    if (!WriteImage(mainTemp, files.output, options.formats.main, PixelSource{samples, channels, 4, w, h}, *written,
                    main, error))
        return false;
    // With --skip-existing a frame that runs was not finished, and what it left is replaced.
    return set.Commit(options.overwrite || options.skipExisting, error);
}

}  // namespace tarnwick_engine
