#include "RefineChoices.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "notation/FramePattern.h"
#include "outputs/ImageFiles.h"
#include "outputs/SafeOutput.h"
#include "refine/MatteMasks.h"
#include "refine/RefineFile.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_cli {
namespace {

using tarnwick_refine::MaskSource;
using tarnwick_refine::PixelRect;
using tarnwick_refine::RefineSettings;

// Refine files are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxRefineFile = 1 << 20;

std::optional<double> Fraction(std::string_view text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno != 0 || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool Whole(const char* option, const std::optional<std::string>& text, long long high, int* out, RefineChoice* c) {
    if (!text) return true;
    auto v = ParseInteger(option, *text, 0, high);
    if (!v) {
        c->error = v.error;
        return false;
    }
    *out = int(*v.value);
    return true;
}

// "X,Y,W,H" in pixels, or a file.
bool Mask(const char* option, const std::optional<std::string>& text, std::optional<MaskSource>* out,
          RefineChoice* c) {
    if (!text) return true;
    if (text->empty()) return c->error = std::string(option) + ": expected FILE or X,Y,W,H", false;
    std::vector<std::string> parts;
    std::stringstream in(*text);
    for (std::string p; std::getline(in, p, ',');) parts.push_back(p);
    const bool numeric = text->find_first_not_of("0123456789,-+ ") == std::string::npos;
    if (numeric) {
        if (parts.size() != 4)
            return c->error = std::string(option) + " \"" + *text + "\": expected X,Y,W,H (four whole numbers)", false;
        PixelRect r;
        int* f[4] = {&r.x, &r.y, &r.width, &r.height};
        for (int i = 0; i < 4; ++i) {
            auto v = ParseInteger(option, parts[i], i < 2 ? 0 : 1, 65535);
            if (!v) {
                c->error = std::string(option) + " \"" + *text + "\": X and Y are 0 or more, W and H 1 or more";
                return false;
            }
            *f[i] = int(*v.value);
        }
        *out = MaskSource{r, {}};
        return true;
    }
    *out = MaskSource{std::nullopt, *text};
    return true;
}

bool ReadRefineFile(const std::string& path, RefineSettings* s, RefineChoice* c) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        c->exitCode = kExitFailed;
        c->error = "--refine-file " + path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    std::string text(kMaxRefineFile + 1, '\0');
    f.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(f.gcount()));
    std::string why;
    if (text.size() > kMaxRefineFile)
        why = "larger than 1 MiB, so not a refinement settings file";
    else if (!tarnwick_refine::ParseRefineSettings(text, s, &why))
        ;
    else
        return true;
    c->exitCode = kExitFailed;
    c->error = "--refine-file " + path + ": " + why + "; write one with --save-refine";
    return false;
}

}  // namespace

RefineChoice ChooseRefinement(const RefineOptions& o, bool keyRule) {
    RefineChoice c;
    RefineSettings& s = c.settings;
    c.exitCode = kExitUsage;
    if (o.refine) s = tarnwick_refine::RefineDefaults();
    if (!keyRule) s.softness = 0, s.lightLo = s.lightHi = 1.0, s.distance = tarnwick_refine::KeyDistance::Box;
    if (o.refineFile && !ReadRefineFile(*o.refineFile, &s, &c)) return c;
    if (!keyRule && s.ChangesKey())
        return c.exitCode = kExitUsage,
               c.error = "--refine-file " + *o.refineFile +
                         ": softness, screen_light and distance belong to the filter's key; the effect keys by its own rule",
               c;
    if (!Whole("--softness", o.softness, 255, &s.softness, &c)) return c;
    if (o.screenLight) {
        const std::string& t = *o.screenLight;
        const auto comma = t.find(',');
        const auto lo = comma == std::string::npos ? std::nullopt : Fraction(std::string_view(t).substr(0, comma));
        const auto hi = comma == std::string::npos ? std::nullopt : Fraction(std::string_view(t).substr(comma + 1));
        if (!lo || !hi)
            return c.error = "--screen-light \"" + t + "\": expected LO,HI, brightness factors such as 0.5,1.4", c;
        s.lightLo = *lo;
        s.lightHi = *hi;
    }
    if (o.distance) {
        if (*o.distance != "box" && *o.distance != "difference")
            return c.error = "--distance \"" + *o.distance + "\": expected box or difference", c;
        s.distance = *o.distance == "difference" ? tarnwick_refine::KeyDistance::Difference
                                                 : tarnwick_refine::KeyDistance::Box;
    }
    if (o.despill) s.despill = true;
    if (o.despillStrength) {
        const auto v = Fraction(*o.despillStrength);
        if (!v) return c.error = "--despill-strength \"" + *o.despillStrength + "\": expected a number within 0..1", c;
        s.despillStrength = *v;
        s.despill = true;
    }
    if (o.despillLimit) {
        if (*o.despillLimit != "average" && *o.despillLimit != "max")
            return c.error = "--despill-limit \"" + *o.despillLimit + "\": expected average or max", c;
        s.despillLimit = *o.despillLimit == "max" ? tarnwick_refine::DespillLimit::Max
                                                  : tarnwick_refine::DespillLimit::Average;
        s.despill = true;
    }
    if (!Whole("--despeckle", o.despeckle, 1 << 30, &s.despeckle, &c) ||
        !Whole("--shrink", o.shrink, 4096, &s.shrink, &c) || !Whole("--grow", o.grow, 4096, &s.grow, &c) ||
        !Whole("--feather", o.feather, 4096, &s.feather, &c) || !Mask("--garbage", o.garbage, &s.garbage, &c) ||
        !Mask("--holdout", o.holdout, &s.holdout, &c))
        return c;
    if (o.keepAlpha) s.keepAlpha = true;
    if (std::string problem = tarnwick_refine::CheckRefineSettings(s); !problem.empty()) return c.error = problem, c;
    c.exitCode = kExitOk;
    return c;
}

int SaveRefinement(const RefineOptions& o, const RefineSettings& s, bool overwrite, std::string* error) {
    if (!o.saveRefine) return kExitOk;
    if (!WriteFileSafely(*o.saveRefine, tarnwick_refine::RefineSettingsJson(s), overwrite, error)) return kExitFailed;
    return kExitOk;
}

namespace {

// The file a mask option names for a frame: a frame pattern's file, or the file itself.
std::string MaskFileFor(const std::string& file, long long frame) {
    auto pattern = ParseFramePattern("mask", file);
    return pattern && pattern.value->isSequence ? pattern.value->FileFor(frame) : file;
}

bool IsMaskSequence(const std::optional<MaskSource>& m) {
    if (!m || m->rect) return false;
    auto pattern = ParseFramePattern("mask", m->file);
    return pattern && pattern.value->isSequence;
}

}  // namespace

RunMasks::RunMasks(const RefineSettings& s)
    : settings_(s), perFrame_(IsMaskSequence(s.garbage) || IsMaskSequence(s.holdout)) {}

std::shared_ptr<const tarnwick_refine::FrameMasks> RunMasks::Get(int width, int height, long long frame,
                                                                 std::string* error) {
    if (perFrame_) {
        auto masks = std::make_shared<tarnwick_refine::FrameMasks>();
        if (!LoadFrameMasks(settings_, width, height, frame, masks.get(), error)) return nullptr;
        return masks;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!tried_) {
        tried_ = true;
        width_ = width;
        height_ = height;
        auto masks = std::make_shared<tarnwick_refine::FrameMasks>();
        if (LoadFrameMasks(settings_, width, height, frame, masks.get(), &error_)) masks_ = std::move(masks);
    }
    if (!masks_) return *error = error_, nullptr;
    if ((width != width_ || height != height_) && (settings_.garbage || settings_.holdout)) {
        *error = "the frame is " + std::to_string(width) + " x " + std::to_string(height) +
                 " but the run's garbage and holdout masks were made for " + std::to_string(width_) + " x " +
                 std::to_string(height_);
        return nullptr;
    }
    return masks_;
}

bool LoadFrameMasks(const RefineSettings& s, int width, int height, long long frame,
                    tarnwick_refine::FrameMasks* masks, std::string* error) {
    const struct {
        const std::optional<MaskSource>& source;
        std::vector<std::uint16_t>& weights;
        const char* option;
    } both[] = {{s.garbage, masks->garbage, "--garbage"}, {s.holdout, masks->holdout, "--holdout"}};
    for (const auto& m : both) {
        if (!m.source) continue;
        if (m.source->rect) {
            m.weights = tarnwick_refine::RectangleMask(*m.source->rect, width, height);
            continue;
        }
        std::string why;
        const std::string file = MaskFileFor(m.source->file, frame);
        auto image = ReadImage(file, &why);
        if (!image) return *error = std::string(m.option) + " mask: " + why, false;
        const Bitmap& bm = *image->bitmap;
        if (bm.Width() != width || bm.Height() != height) {
            *error = std::string(m.option) + " mask " + file + " is " + std::to_string(bm.Width()) + " x " +
                     std::to_string(bm.Height()) + " but the frame is " + std::to_string(width) + " x " +
                     std::to_string(height) + "; the two must be the same size";
            return false;
        }
        m.weights = tarnwick_refine::MaskWeights(tarnhost::Pixels(bm), std::size_t(width) * height,
                                                 image->origin.hadAlpha);
    }
    return true;
}

void RefineEffectMatte(BMM_Color_64* pixels, int width, int height, WORD matchAlpha, const RefineSettings& s,
                       const tarnwick_refine::FrameMasks& masks) {
    std::uint64_t sum[3] = {0, 0, 0};
    const std::size_t n = std::size_t(width) * height;
    for (std::size_t i = 0; i < n; ++i)
        if (pixels[i].a == matchAlpha) sum[0] += pixels[i].r, sum[1] += pixels[i].g, sum[2] += pixels[i].b;
    // Only the key's largest channel matters to despill.
    const KeyMatch key{std::int32_t(sum[0] > sum[1] && sum[0] > sum[2]), std::int32_t(sum[1] >= sum[0] && sum[1] >= sum[2]),
                       std::int32_t(sum[2] > sum[1] && sum[2] >= sum[0]), 0, 0, 0};
    tarnwick_refine::RefineMattedFrame(pixels, width, height, key, s, masks);
}

}  // namespace tarnwick_cli
