// Colour management for a run of image files (--color-managed, --colorspace, --output-colorspace,
// --ocio, --key-space): the space each input is in, the working space the plug-in keys in, and
// the space each output is written in, settled once before any frame from the first frame's
// files; then the conversions every frame makes on its way in and out. OpenColorIO is loaded
// (through the colour module) only when one of these options is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "ColourModule.h"
#include "outputs/ImageFiles.h"
#include "colour/ColourChoices.h"

namespace tarnwick_engine {

struct FrameFiles;
struct OutputFormats;

class ColourStage {
public:
    // From the options and the first frame's files; `keepsColour`: the command changes only the
    // alpha, so the main output's colour is converted from the first input's own samples. kExitOk with *stage set; kExitUsage for a
    // space no config has, a config file that does not exist or an empty --ocio; kExitFailed for
    // a config or an input that cannot be read, a config without the space an input's or the
    // output's format stands for by convention, or a file's tag the config does not know.
    // *error says which.
    static int Prepare(const ColourChoices& options, const std::vector<std::pair<std::string, std::string>>& inputs,
                       const FrameFiles& first, const OutputFormats& formats, bool keepsColour,
                       std::shared_ptr<const ColourStage>* stage, std::string* error);

    // An input's 16-bit pixels from the input's space into the working space, in place.
    void ToWorking(std::size_t input, Bitmap& bitmap) const;
    // The main output's pixels, from the working space (or, for `stored`, the first input's
    // space) into the output's: 16-bit samples in place, 4 a pixel.
    void MainFromWorking(std::uint16_t* rgba, std::size_t pixels) const;
    // Whether the main output's colour is the first input's own (ReadOptions::keepOwnColour).
    bool KeepsOwnColour() const { return ownToMainUsed_; }
    // The main output's colour from the first input's own (3 floats a pixel) into the output's
    // space, rounded once into the 16-bit samples (4 a pixel; alpha left as it is); on the 8-bit
    // grid (multiples of 257) for an 8-bit output, so that writing it rounds nothing again.
    void MainFromOwn(const float* ownRgb, std::uint16_t* rgba, std::size_t pixels, bool eightBit) const;
    // Float samples for a float output: the first input's own samples converted (`own`, a float
    // input's, or `ownRgb`, 3 floats a pixel), or the 16-bit working pixels converted. Same layout
    // as the input's own when they are given.
    std::shared_ptr<StoredSamples> MainFloat(const StoredSamples* own, const float* ownRgb, const Bitmap& working,
                                             bool hadAlpha) const;
    // The preview's RGB samples (3 a pixel) into its file's space.
    void PreviewFromWorking(std::uint16_t* rgb, std::size_t pixels) const;
    // Whether the main output's colour changes on the way out.
    bool ConvertsMain(bool fromOwnSamples) const;
    // The space the main output is written in, for its tag.
    const std::string& OutputSpace() const { return outputSpace_; }
    // The summary's lines: the config, and every conversion (or none) of every file.
    std::vector<std::string> Describe() const;

private:
    struct Input {
        std::string label, path, space, how;
        std::optional<tarnwick_colour::ColourTransform> toWorking;
    };
    std::optional<tarnwick_colour::ColourConfig> config_;
    std::vector<Input> inputs_;
    std::string working_, workingHow_;
    std::string outputSpace_, outputHow_, outputPath_;
    std::string previewSpace_, previewPath_;
    bool ownToMainUsed_ = false;  // the main output is written from the input's own samples
    std::optional<tarnwick_colour::ColourTransform> workingToMain_, ownToMain_, workingToPreview_;
};

// The space a file's samples are in: its tag, else its format's convention (the first frame's
// file, for a sequence). Empty with *error naming the file.
std::optional<std::string> FileColourSpace(const tarnwick_colour::ColourConfig& config, const std::string& path,
                                           std::string* error);

// The colour spaces of $OCIO's config, or of the built-in set, one a line on standard output
// (for the shells' completion); the exit code.
int ListColourSpaces();

}  // namespace tarnwick_engine
