#include "colour/ColourStage.h"

#include <Imath/half.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "outputs/StandardStreams.h"
#include "pipeline/ExitCode.h"
#include "pipeline/FrameRun.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {
namespace {

using tarnwick_colour::ColourConfig;

// Where a file's space comes from when no --colorspace names it: its own tag, else the
// conventions of its format (integer samples are sRGB, float samples scene-linear).
struct FoundSpace {
    std::string space, how;
};

// A file as the summary names it: "-" for the temporary file that stands for a stream.
std::string Shown(const std::string& path) {
    const std::string stream = StandardStreams::StreamOf(path);
    return stream.empty() ? path : "- (" + stream + ")";
}

std::string TypeText(const imageio::ImageInfo& info) {
    const std::string title = info.format == "openexr" ? "OpenEXR" : info.format == "png" ? "PNG"
                              : info.format == "tiff"  ? "TIFF"
                              : info.format == "jpeg"  ? "JPEG"
                                                       : info.format;
    return std::string(imageio::SampleTypeName(info.type)) + " " + title;
}

// A config without the space a file's format stands for by convention: the config's fault,
// said with what it lacks, for the file (`what`), and the option that would do without it.
std::string NoConventionSpace(const ColourConfig& config, bool linear, const std::string& what, const char* option) {
    return config.Name() + ": this colour config has no " +
           (linear ? std::string("scene_linear role")
                   : std::string("sRGB space (none of its spaces, aliases or roles is named \"sRGB - Texture\", "
                                 "\"Utility - sRGB - Texture\", \"srgb_tx\", \"sRGB\", \"srgb_texture\", "
                                 "\"color_picking\" or \"matte_paint\")")) +
           ", the space " + what + " is in by convention; add one to the config, or name the space with " + option;
}

std::optional<FoundSpace> SpaceOfFile(const ColourConfig& config, const std::string& path,
                                      const imageio::ImageInfo& info, std::string* error) {
    if (const std::string* tag = info.metadata.FindText("oiio:ColorSpace"); tag && !tag->empty()) {
        const std::string space = config.Find(*tag);
        if (space.empty()) {
            *error = path + ": its oiio:ColorSpace tag says \"" + *tag + "\", which is not a space of " + config.Name() +
                     "; name the file's space with --colorspace, or its config with --ocio";
            return std::nullopt;
        }
        return FoundSpace{space, "its oiio:ColorSpace tag"};
    }
    if (const auto flag = info.metadata.FindNumber("acesImageContainerFlag"); flag && *flag == 1) {
        const std::string space = config.Convention(TW_COLOUR_ACES_CONTAINER);
        if (space.empty()) {
            *error = path + ": an ACES container (ACES2065-1), a space " + config.Name() +
                     " does not have; give an ACES config with --ocio, or the file's space with --colorspace";
            return std::nullopt;
        }
        return FoundSpace{space, "an ACES container"};
    }
    const bool linear = imageio::IsFloat(info.type) || info.format == "openexr";
    const std::string space = config.Convention(linear ? TW_COLOUR_SCENE_LINEAR : TW_COLOUR_ENCODED);
    if (space.empty()) {
        *error = NoConventionSpace(config, linear, Shown(path) + " (" + TypeText(info) + ")", "--colorspace");
        return std::nullopt;
    }
    return FoundSpace{space, TypeText(info) + ", " + (linear ? "scene-linear" : "sRGB") + " by convention"};
}

// A format's convention for an output: float formats scene-linear, the others sRGB.
std::string OutputConvention(const ColourConfig& config, const OutputFormat& format, bool* linear) {
    *linear = format.name == "openexr";
    return config.Convention(*linear ? TW_COLOUR_SCENE_LINEAR : TW_COLOUR_ENCODED);
}

}  // namespace

std::optional<std::string> FileColourSpace(const ColourConfig& config, const std::string& path, std::string* error) {
    const auto info = imageio::ProbeImage(path, error);
    if (!info) return std::nullopt;
    const auto found = SpaceOfFile(config, path, *info, error);
    if (!found) return std::nullopt;
    return found->space;
}

int ListColourSpaces() {
    const char* env = std::getenv("OCIO");
    std::string error;
    const auto config = ColourConfig::Open(env ? env : "", &error);
    if (!config) {
        std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
        return kExitFailed;
    }
    for (const auto& s : config->Spaces()) std::printf("%s\n", s.c_str());
    return kExitOk;
}

int ColourStage::Prepare(const ColourChoices& options, const std::vector<std::pair<std::string, std::string>>& labels,
                         const FrameFiles& first, const OutputFormats& formats, bool keepsColour,
                         std::shared_ptr<const ColourStage>* out, std::string* error) {
    auto stage = std::make_shared<ColourStage>();
    stage->ownToMainUsed_ = keepsColour;
    // The config: --ocio, else $OCIO, else the built-in set.
    std::string path;
    if (options.config) {
        path = *options.config;
        std::error_code ec;
        if (path.empty()) {
            *error = "--ocio needs a file name: give the OpenColorIO config file, as --ocio config.ocio (or leave "
                     "--ocio out for $OCIO's config or the built-in spaces)";
            return kExitUsage;
        }
        if (!std::filesystem::is_regular_file(path, ec)) {
            *error = "--ocio " + path + ": no such config file";
            return kExitUsage;
        }
    } else if (const char* env = std::getenv("OCIO"); env && *env) {
        path = env;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            *error = "$OCIO names " + path + ", which is not a file; set OCIO to a config, or unset it for the built-in spaces";
            return kExitFailed;
        }
    }
    stage->config_ = ColourConfig::Open(path, error);
    if (!stage->config_) return kExitFailed;
    const ColourConfig& config = *stage->config_;

    auto named = [&](const char* option, const std::optional<std::string>& given, std::string* space) {
        if (!given) return true;
        *space = config.Find(*given);
        if (space->empty()) *error = std::string(option) + ": " + config.UnknownSpace(*given);
        return !space->empty();
    };
    std::string inSpace, outSpace, keySpace;
    if (!named("--colorspace", options.inputSpace, &inSpace) ||
        !named("--output-colorspace", options.outputSpace, &outSpace) ||
        !named("--key-space", options.keySpace, &keySpace))
        return kExitUsage;

    for (std::size_t k = 0; k < labels.size(); ++k) {
        Input in;
        in.label = labels[k].first;
        in.path = first.inputs.at(k);
        const auto info = imageio::ProbeImage(in.path, error);
        if (!info) return kExitFailed;
        if (!inSpace.empty()) {
            in.space = inSpace;
            in.how = "--colorspace";
        } else {
            const auto found = SpaceOfFile(config, in.path, *info, error);
            if (!found) return kExitFailed;
            in.space = found->space;
            in.how = found->how;
        }
        stage->inputs_.push_back(std::move(in));
    }
    // The plug-in keys in --key-space, else in the (first) input's own space, the foreground's
    // in compositor use: the key colour is the foreground's.
    stage->working_ = keySpace.empty() ? stage->inputs_.front().space : keySpace;
    stage->workingHow_ = keySpace.empty() ? stage->inputs_.front().label + "'s own" : "--key-space";
    for (auto& in : stage->inputs_) {
        auto t = config.Transform(in.space, stage->working_, error);
        if (!t) return kExitFailed;
        if (!t->Identity()) in.toWorking = std::move(t);
    }

    stage->outputPath_ = first.output;
    if (!outSpace.empty()) {
        stage->outputSpace_ = outSpace;
        stage->outputHow_ = "--output-colorspace";
    } else {
        bool linear = false;
        stage->outputSpace_ = OutputConvention(config, formats.main, &linear);
        stage->outputHow_ = std::string(linear ? "scene-linear" : "sRGB") + " by convention";
        if (stage->outputSpace_.empty()) {
            *error = NoConventionSpace(config, linear, "-o " + Shown(first.output) + " (" + formats.main.info.title + ")",
                                       "--output-colorspace");
            return kExitFailed;
        }
    }
    auto kept = [&](const std::string& from, const std::string& to,
                    std::optional<tarnwick_colour::ColourTransform>* into) {
        auto t = config.Transform(from, to, error);
        if (!t) return false;
        if (!t->Identity()) *into = std::move(t);
        return true;
    };
    if (!kept(stage->working_, stage->outputSpace_, &stage->workingToMain_) ||
        !kept(stage->inputs_.front().space, stage->outputSpace_, &stage->ownToMain_))
        return kExitFailed;
    if (first.preview && formats.preview) {
        bool linear = false;
        stage->previewPath_ = *first.preview;
        stage->previewSpace_ = OutputConvention(config, *formats.preview, &linear);
        if (stage->previewSpace_.empty()) stage->previewSpace_ = stage->outputSpace_;
        if (!kept(stage->working_, stage->previewSpace_, &stage->workingToPreview_)) return kExitFailed;
    }
    *out = std::move(stage);
    return kExitOk;
}

void ColourStage::ToWorking(std::size_t input, Bitmap& bitmap) const {
    if (input >= inputs_.size() || !inputs_[input].toWorking) return;
    inputs_[input].toWorking->Apply16(reinterpret_cast<std::uint16_t*>(tarnhost::Pixels(bitmap)),
                                      std::size_t(bitmap.Width()) * std::size_t(bitmap.Height()), 4);
}

void ColourStage::MainFromWorking(std::uint16_t* rgba, std::size_t pixels) const {
    if (workingToMain_) workingToMain_->Apply16(rgba, pixels, 4);
}

void ColourStage::PreviewFromWorking(std::uint16_t* rgb, std::size_t pixels) const {
    if (workingToPreview_) workingToPreview_->Apply16(rgb, pixels, 3);
}

bool ColourStage::ConvertsMain(bool fromOwnSamples) const {
    return fromOwnSamples ? ownToMain_.has_value() : workingToMain_.has_value();
}

void ColourStage::MainFromOwn(const float* ownRgb, std::uint16_t* rgba, std::size_t pixels, bool eightBit) const {
    constexpr std::size_t kChunk = 1024;
    std::vector<float> buf(4 * std::min(kChunk, pixels));
    for (std::size_t start = 0; start < pixels; start += kChunk) {
        const std::size_t n = std::min(kChunk, pixels - start);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t c = 0; c < 3; ++c) buf[4 * i + c] = ownRgb[3 * (start + i) + c];
            buf[4 * i + 3] = 1.0f;
        }
        if (ownToMain_) ownToMain_->Apply(buf.data(), n);
        std::uint16_t* p = rgba + 4 * start;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                const float v = buf[4 * i + c];
                p[4 * i + c] = !(v > 0.0f) ? 0
                               : v >= 1.0f ? 0xFFFF
                               : eightBit  ? static_cast<std::uint16_t>(257 * std::lround(v * 255.0f))
                                           : static_cast<std::uint16_t>(std::lround(v * 65535.0f));
            }
    }
}

std::shared_ptr<StoredSamples> ColourStage::MainFloat(const StoredSamples* own, const float* ownRgb,
                                                       const Bitmap& working, bool hadAlpha) const {
    auto out = std::make_shared<StoredSamples>();
    out->depth = Depth::Float;
    out->width = working.Width();
    out->height = working.Height();
    if (own) {
        out->inputChannels = own->inputChannels;
        out->alpha = own->alpha;
        out->names = own->names;
        out->kept = own->kept;
    } else {
        out->inputChannels = hadAlpha ? 4 : 3;
        out->alpha = hadAlpha ? 3 : -1;
        out->names = {"R", "G", "B", "A"};
        out->names.resize(std::size_t(out->inputChannels));
        out->kept = {0, 1, 2};
    }
    // The kept samples that are red, green and blue, converted together; the others as they are.
    int rgb[3] = {-1, -1, -1};
    for (std::size_t k = 0; k < out->kept.size(); ++k) {
        const std::string& n = out->names[std::size_t(out->kept[k])];
        if (n == "R" || n == "Y") rgb[0] = int(k);
        if (n == "G") rgb[1] = int(k);
        if (n == "B") rgb[2] = int(k);
    }
    if (own && own->inputChannels < 3) rgb[1] = rgb[2] = rgb[0];  // grey: one channel
    const std::size_t stride = out->kept.size();
    const std::size_t w = std::size_t(out->width);
    out->bandRows = std::max(1, int((std::size_t{4} << 20) / std::max<std::size_t>(1, w * stride * 4)));
    const auto* px = reinterpret_cast<const std::uint16_t*>(tarnhost::Pixels(working));
    const tarnwick_colour::ColourTransform* t = own || ownRgb ? (ownToMain_ ? &*ownToMain_ : nullptr)
                                                     : (workingToMain_ ? &*workingToMain_ : nullptr);
    std::vector<float> row(4 * w);
    for (int y0 = 0; y0 < out->height; y0 += out->bandRows) {
        const int rows = std::min(out->bandRows, out->height - y0);
        PageBuffer band(std::size_t(rows) * w * stride * 4);
        auto* dst = reinterpret_cast<float*>(band.data());
        for (int r = 0; r < rows; ++r) {
            const int y = y0 + r;
            float* o = dst + std::size_t(r) * w * stride;
            if (own) {
                const std::byte* p = own->Row(y);
                const std::size_t inBytes = own->SampleBytes();
                for (std::size_t i = 0; i < w * stride; ++i) {
                    float v;
                    if (own->depth == Depth::Half) {
                        Imath::half h;
                        std::memcpy(&h, p + i * inBytes, 2);
                        v = float(h);
                    } else {
                        std::memcpy(&v, p + i * inBytes, 4);
                    }
                    o[i] = v;
                }
                for (std::size_t x = 0; x < w; ++x) {
                    for (int c = 0; c < 3; ++c) row[4 * x + std::size_t(c)] = rgb[c] >= 0 ? o[x * stride + std::size_t(rgb[c])] : 0.0f;
                    row[4 * x + 3] = 1.0f;
                }
            } else if (ownRgb) {
                const float* p = ownRgb + std::size_t(y) * w * 3;
                for (std::size_t x = 0; x < w; ++x) {
                    for (std::size_t c = 0; c < 3; ++c) row[4 * x + c] = p[3 * x + c];
                    row[4 * x + 3] = 1.0f;
                }
            } else {
                const std::uint16_t* p = px + std::size_t(y) * w * 4;
                for (std::size_t x = 0; x < w; ++x) {
                    for (int c = 0; c < 3; ++c) row[4 * x + std::size_t(c)] = p[4 * x + std::size_t(c)] / 65535.0f;
                    row[4 * x + 3] = 1.0f;
                }
            }
            if (t) t->Apply(row.data(), w);
            for (std::size_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    if (rgb[c] >= 0 && (c == 0 || rgb[c] != rgb[0])) o[x * stride + std::size_t(rgb[c])] = row[4 * x + std::size_t(c)];
        }
        out->bands.push_back(std::move(band));
    }
    return out;
}

std::vector<std::string> ColourStage::Describe() const {
    std::vector<std::string> lines;
    lines.push_back("colour: " + config_->Name() + ", keyed in " + working_ + " (" + workingHow_ + ")");
    for (const auto& in : inputs_)
        lines.push_back("colour: " + in.label + " " + Shown(in.path) + " is " + in.space + " (" + in.how + "), " +
                        (in.toWorking ? "converted " + in.space + " -> " + working_ : std::string("not converted")));
    lines.push_back("colour: -o " + Shown(outputPath_) + " is written as " + outputSpace_ + " (" + outputHow_ + "), " +
                    (!ConvertsMain(ownToMainUsed_) ? std::string("not converted")
                     : ownToMainUsed_ ? "converted from " + inputs_.front().label + "'s own samples, " +
                                            inputs_.front().space + " -> " + outputSpace_
                                      : "converted " + working_ + " -> " + outputSpace_));
    if (!previewPath_.empty())
        lines.push_back("colour: --preview " + Shown(previewPath_) + " is written as " + previewSpace_ + ", " +
                        (workingToPreview_ ? "converted " + working_ + " -> " + previewSpace_ : std::string("not converted")));
    return lines;
}

}  // namespace tarnwick_engine
