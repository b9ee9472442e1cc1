#include "FrameRun.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "Interrupt.h"
#include "Progress.h"
#include "SafeOutput.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_cli {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxReportedProblems = 5;

std::string FrameLabel(const FrameFiles& f, bool sequence) {
    return sequence ? "frame " + std::to_string(f.frame) + ": " : "";
}

}  // namespace

std::optional<std::vector<FrameFiles>> PlanFrames(const std::vector<std::pair<std::string, std::string>>& inputs,
                                                  const std::string& output,
                                                  const std::optional<std::string>& matte,
                                                  const std::optional<std::string>& preview,
                                                  const std::vector<long long>& frames, std::string* error) {
    std::vector<FramePattern> in;
    bool anySequence = false;
    for (const auto& [label, text] : inputs) {
        auto p = ParseFramePattern(label, text);
        if (!p) {
            *error = p.error;
            return std::nullopt;
        }
        anySequence |= p.value->isSequence;
        in.push_back(*p.value);
    }
    auto parseOut = [&](const std::string& label, const std::string& text) -> std::optional<FramePattern> {
        auto p = ParseFramePattern(label, text);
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
        ff.output = out->FileFor(f);
        if (matteP) ff.matte = matteP->FileFor(f);
        if (previewP) ff.preview = previewP->FileFor(f);
        plan.push_back(std::move(ff));
    }
    return plan;
}

bool CheckFrames(std::vector<FrameFiles>& frames, const OutputOptions& options,
                 const std::vector<std::string>& extraOutputs, std::size_t* skipped, std::string* error) {
    std::vector<std::string> problems;
    auto problem = [&](std::string p) {
        if (problems.size() < kMaxReportedProblems) problems.push_back(std::move(p));
        else if (problems.size() == kMaxReportedProblems) problems.push_back("...");
    };
    const bool sequence = frames.size() > 1;
    std::set<std::string> inputs;
    for (const auto& f : frames)
        for (const auto& in : f.inputs) {
            std::error_code ec;
            if (!fs::exists(in, ec)) problem(FrameLabel(f, sequence) + in + ": no such file");
            else if (fs::is_directory(in, ec)) problem(FrameLabel(f, sequence) + in + ": is a folder, not an image");
            inputs.insert(fs::weakly_canonical(in, ec).string());
        }

    auto checkOutput = [&](const std::string& label, const std::string& path, bool mayExist) {
        std::error_code ec;
        const fs::path parent = fs::path(path).parent_path();
        if (!parent.empty() && !fs::is_directory(parent, ec)) {
            problem(label + path + ": the folder " + parent.string() + " does not exist");
            return;
        }
        if (fs::is_directory(path, ec)) {
            problem(label + path + ": is a folder; name an output file");
            return;
        }
        const std::string canon = fs::weakly_canonical(path, ec).string();
        if (inputs.count(canon) && !options.overwrite) {
            problem(label + path + ": is also an input; writing over an input needs --overwrite");
            return;
        }
        if (!mayExist && fs::exists(path, ec))
            problem(label + path + ": already exists; use --overwrite to replace it" +
                    (sequence ? std::string(" (or --skip-existing to keep finished frames)") : std::string()));
    };

    std::set<std::string> written;
    std::vector<FrameFiles> kept;
    *skipped = 0;
    for (auto& f : frames) {
        std::error_code ec;
        if (options.skipExisting && fs::exists(f.output, ec)) {
            ++*skipped;
            continue;
        }
        std::vector<std::string> outs{f.output};
        if (f.matte) outs.push_back(*f.matte);
        if (f.preview) outs.push_back(*f.preview);
        for (const auto& o : outs) {
            if (!written.insert(fs::weakly_canonical(o, ec).string()).second)
                problem(FrameLabel(f, sequence) + o + ": written twice in this run; give each output its own name");
            checkOutput(FrameLabel(f, sequence), o, options.overwrite);
        }
        kept.push_back(std::move(f));
    }
    for (const auto& o : extraOutputs) checkOutput("", o, options.overwrite);
    frames = std::move(kept);
    if (problems.empty()) return true;
    error->clear();
    for (std::size_t i = 0; i < problems.size(); ++i) *error += (i ? "\n" : "") + problems[i];
    return false;
}

RunTotals RunFrames(const std::vector<FrameFiles>& frames, int jobs, bool quiet, const FrameWork& work) {
    RunTotals totals;
    if (frames.empty()) return totals;
    const int workers = std::max(1, std::min<int>(jobs, static_cast<int>(frames.size())));
    ConfigureImageLibrary(workers);
    Progress progress(!quiet && Progress::StderrIsTerminal(), frames.size(), workers);
    std::atomic<std::size_t> next{0};
    std::mutex report;
    const bool sequence = frames.size() > 1;

    auto run = [&](int slot) {
        FilterHostWindow window;
        Worker w{slot, &progress, &window};
        for (;;) {
            if (Interrupted()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= frames.size()) return;
            FrameOutcome o = work(frames[i], w);
            progress.FrameDone(slot);
            std::lock_guard<std::mutex> lock(report);
            switch (o.kind) {
                case FrameOutcome::Done:
                    ++totals.done;
                    totals.pixels += o.pixels;
                    totals.keyed += o.keyed;
                    break;
                case FrameOutcome::Failed:
                    ++totals.failed;
                    progress.Finish();
                    std::fprintf(stderr, "tarnwick: %s%s\n", FrameLabel(frames[i], sequence).c_str(),
                                 o.error.c_str());
                    break;
                case FrameOutcome::Interrupted:
                    ++totals.interrupted;
                    break;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int s = 1; s < workers; ++s) threads.emplace_back(run, s);
    run(0);
    for (auto& t : threads) t.join();
    progress.Finish();
    return totals;
}

namespace {

// The result over a checkerboard of 16-pixel squares, straight alpha, rounded.
std::vector<std::uint16_t> PreviewPixels(const Bitmap& result) {
    const int w = result.Width(), h = result.Height();
    const BMM_Color_64* px = tarnhost::Pixels(result);
    std::vector<std::uint16_t> out(std::size_t(w) * std::size_t(h) * 3);
    constexpr std::uint32_t kDark = 0x5555, kLight = 0xAAAA;
    for (int y = 0; y < h; ++y) {
        const BMM_Color_64* row = px + std::size_t(y) * w;
        std::uint16_t* o = out.data() + std::size_t(y) * w * 3;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t check = (((x >> 4) ^ (y >> 4)) & 1) ? kLight : kDark;
            const std::uint32_t a = row[x].a, na = 0xFFFF - a;
            o[3 * x + 0] = static_cast<std::uint16_t>((row[x].r * a + check * na + 0x7FFF) / 0xFFFF);
            o[3 * x + 1] = static_cast<std::uint16_t>((row[x].g * a + check * na + 0x7FFF) / 0xFFFF);
            o[3 * x + 2] = static_cast<std::uint16_t>((row[x].b * a + check * na + 0x7FFF) / 0xFFFF);
        }
    }
    return out;
}

// Changes the pixels in place and leaves alpha as it is: red 0x8000 under alpha 0x8000 becomes
// 0x4000. Calling it twice on one bitmap would multiply twice.
void Premultiply(Bitmap& result) {
    BMM_Color_64* px = tarnhost::Pixels(result);
    const std::size_t n = std::size_t(result.Width()) * result.Height();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = px[i].a;
        px[i].r = static_cast<WORD>((px[i].r * a + 0x7FFF) / 0xFFFF);
        px[i].g = static_cast<WORD>((px[i].g * a + 0x7FFF) / 0xFFFF);
        px[i].b = static_cast<WORD>((px[i].b * a + 0x7FFF) / 0xFFFF);
    }
}

}  // namespace

bool WriteFrameOutputs(Bitmap& result, const ImageOrigin& origin, const FrameFiles& files,
                       const OutputOptions& options, std::string* error) {
    OutputSet set;
    const int w = result.Width(), h = result.Height();
    auto* samples = reinterpret_cast<const std::uint16_t*>(tarnhost::Pixels(result));
    WriteOptions plain = options.write;
    plain.premultiplied = false;
    if (files.preview) {
        const auto rgb = PreviewPixels(result);
        const std::string& temp = set.Add(*files.preview);
        if (!WriteImage(temp, *files.preview, PixelSource{rgb.data(), 3, 3, w, h}, origin, plain, error))
            return false;
    }
    if (files.matte) {
        const std::string& temp = set.Add(*files.matte);
        if (!WriteImage(temp, *files.matte, PixelSource{samples + 3, 1, 4, w, h}, origin, plain, error))
            return false;
    }
    WriteOptions main = options.write;
    main.premultiplied = options.premultiply;
    if (options.premultiply) Premultiply(result);
    const int channels = FormatStoresAlpha(files.output) ? 4 : 3;
    const std::string& temp = set.Add(files.output);
    if (!WriteImage(temp, files.output, PixelSource{samples, channels, 4, w, h}, origin, main, error))
        return false;
    return set.Commit(options.overwrite, error);
}

}  // namespace tarnwick_cli
