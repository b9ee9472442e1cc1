// tarnwick: keys and composites image files and sequences with the Tarnwick plug-in.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "DesktopHandOver.h"
#include "colour/ColourStage.h"
#include "docs/CommandDocs.h"
#include "notation/Notation.h"
#include "plugin_host/Interrupt.h"
#include "plugin_host/PluginSearch.h"
#include "RefineChoices.h"
#include "UnknownOptionsOf.h"
#include "VideoOptions.h"

using namespace tarnwick_cli;
using tarnwick_optiondefs::Closest;
using tarnwick_optiondefs::LooksLikeOption;
using tarnwick_optiondefs::UnknownOptionsOf;

namespace {

// Used for the image commands and for info, so --plugin reads the same in every help text that
// offers it.
const char* kPluginOptionHelp =
    "The plug-in module's file (default: the first Tarnwick.dlv beside tarnwick, where it is installed, or in a "
    "folder of TARNWICK_PLUGIN_PATH; tarnwick --help)";

// The colour notations --key and --color share.
#define COLOUR_NOTATIONS                                                                                     \
    "Colours: R,G,B whole numbers on 0..255 (0,0,255), '#RRGGBB' (#0000ff), or numbers on 0..1 ending in f\n" \
    "(0,0,1f or 0.1,0.2,0.9f). A 0..1 value v is the key byte v x 255, truncated, as the effect reads it.\n"

// How frame patterns are written, for every image command.
const char* kPatternHelp =
    "Frame patterns: shot.####.exr, shot.@@@@.exr or shot.%04d.exr. Each # or @ is one digit and the run's\n"
    "length is the padding (#### = @@@@ = 4 digits; a lone # or @ does not pad). Unlike oiiotool, where #\n"
    "means four digits and @ one, shot.#.exr is shot.1.exr here. Without --frames, the frames are those the\n"
    "input's pattern finds in its folder, first to last; the summary says \"(found 1-240)\".\n";

// Colour management; any of these options turns it on.
void AddColourOptions(CLI::App& app, ImageCommandOptions& o) {
    app.add_flag("--color-managed", o.colorManaged,
                 "Convert between the files' colour spaces: 8- and 16-bit PNG, JPEG and TIFF are sRGB, OpenEXR "
                 "scene-linear, a file's oiio:ColorSpace tag wins");
    app.add_option("--colorspace", o.colorspace, "The inputs' colour space (a space of the config; default: each file's own)")
        ->option_text("SPACE");
    app.add_option("--output-colorspace", o.outputColorspace,
                   "The output's colour space (default: its format's, sRGB or scene-linear)")
        ->option_text("SPACE");
    app.add_option("--key-space", o.keySpace,
                   "The space the plug-in keys in, where the key colour and thresholds apply (default: the (first) "
                   "input's own)")
        ->option_text("SPACE");
    app.add_option("--ocio", o.ocio,
                   "The OpenColorIO config file to take spaces from (default: $OCIO, else the built-in sRGB, linear "
                   "and raw)")
        ->option_text("FILE");
}

void AddImageOptions(CLI::App& app, ImageCommandOptions& o, bool keyColourPick = true) {
    app.add_option("-o,--output", o.output,
                   "Output file or frame pattern; its extension picks the format (- or png:- for standard output)")
        ->required()
        ->option_text("OUT");
    app.add_option("--frames", o.frames,
                   "Frames of a sequence: 1-240, 1-240x2, 1,5,10-20 (default: every frame the input's pattern "
                   "finds, first to last; a gap is an error that names the missing frames)")
        ->option_text("RANGE");
    app.add_option("--frame-offset", o.frameOffset,
                   "Add N to the frame numbers of the output names (-o, --matte, --preview): --frames 1001-1100 "
                   "--frame-offset -1000 writes frames 1-100; times and keys stay the input's")
        ->option_text("N");
    app.add_option("--chunk", o.chunk, "Farm tasks: cut --frames into chunks of N frames, in the order given")
        ->option_text("N");
    app.add_option("--task", o.task,
                   "Farm tasks: run only chunk K, counted from 1; auto takes K from SLURM_ARRAY_TASK_ID or "
                   "PARALLEL_SEQ")
        ->option_text("K");
    app.add_option("--log", o.log,
                   "Append one JSON line per frame (frame, input, output, status, seconds, error, host, task)")
        ->option_text("FILE");
    app.add_option("-j,--jobs", o.jobs, "Frames run at once (default: every core this process may use, as nproc counts them)")->option_text("N");
    app.add_flag("--skip-existing", o.skipExisting, "Leave frames whose output already exists (resume a run)");
    app.add_flag("--overwrite", o.overwrite, "Replace existing outputs, and allow writing over an input");
    app.add_flag("-q,--quiet", o.quiet, "No progress bar and no summary (warnings are still printed)");
    app.add_option("--depth", o.depth, "Output sample depth: 8, 16, half or float (default: the input's)")
        ->option_text("D");
    app.add_option("--compression", o.compression,
                   "Output compression: a level (PNG 0..9, JPEG quality 1..100), or METHOD[:LEVEL] "
                   "(TIFF: zip, lzw, packbits, none; EXR: zip, zips, piz, dwaa, ...)")
        ->option_text("C");
    app.add_option("--format", o.format,
                   "The format of \"-\", an image on standard input or output: png, tif, exr, jpg, ... (also "
                   "written png:-; standard input is known by its first bytes)")
        ->option_text("EXT");
    app.add_option("--matte", o.matte, "Also write the alpha as a grey image (file or frame pattern)")
        ->option_text("FILE");
    app.add_option("--preview", o.preview, "Also write the result over a checkerboard (file or frame pattern)")
        ->option_text("FILE");
    app.add_flag("--premultiply", o.premultiply,
                 "Write the output with premultiplied alpha, to OpenEXR or TIFF (by default alpha is straight, "
                 "as keyed; OpenEXR readers usually expect premultiplied)");
    if (keyColourPick)
        app.add_option("--pick", o.pick,
                       "Take the key colour from the pixel X,Y of the (first) input, or (key and composite) the "
                       "average of the (2R+1) x (2R+1) square around it, X,Y:R")
            ->option_text("X,Y[:R]");
    app.add_option("--plugin", o.plugin, kPluginOptionHelp)
        ->option_text("FILE");
    AddColourOptions(app, o);
    AddVideoOptions(app, o);
}

// The matte refinement stage after the pass. `keyRule`: soft edges and the light range, which
// change the filter's rule (key and composite; the effect keeps its own).
void AddRefineOptions(CLI::App& app, RefineOptions& o, bool keyRule) {
    if (keyRule) {
        app.add_flag("--refine", o.refine,
                     "Refine the matte with the benchmark's defaults: --distance difference --screen-light 0.3,2 "
                     "--softness 12 --despill --despill-limit max --despeckle 2 (each option given overrides its "
                     "part)");
        app.add_option("--softness", o.softness,
                       "Soft edges: alpha rises from 0 to opaque over S x 256 of 16-bit distance beyond the "
                       "thresholds, 0..255 (default 0, the hard edge)")
            ->option_text("S");
        app.add_option("--screen-light", o.screenLight,
                       "The key follows the light: a pixel matches when within the thresholds of s x key for some "
                       "s in LO..HI (default 1,1, the plug-in's rule)")
            ->option_text("LO,HI");
        app.add_option("--distance", o.distance,
                       "How alpha follows the distance from the key: box, the thresholds' box with --softness "
                       "beyond it (the default); difference, the thresholds and light range say what is surely "
                       "backing and the rest is keyed by colour difference against the backing estimated under "
                       "the subject (for translucent subjects on uneven light)")
            ->option_text("box|difference");
    }
    app.add_flag("--despill", o.despill,
                 "Take the screen's colour out of kept and partly kept pixels, giving it back as grey of the "
                 "same luminance");
    app.add_option("--despill-strength", o.despillStrength, "How much of the spill to take, 0..1 (default 1)")
        ->option_text("S");
    app.add_option("--despill-limit", o.despillLimit,
                   "Hold the screen's channel to the average of the other two, or to the larger (default average)")
        ->option_text("average|max");
    app.add_option("--despeckle", o.despeckle,
                   "Remove opaque islands and fill holes smaller than N pixels (8-connected, at half alpha)")
        ->option_text("N");
    app.add_option("--shrink", o.shrink, "Make transparent every pixel within R pixels of a transparent one (a disc)")
        ->option_text("R");
    app.add_option("--grow", o.grow, "Make opaque every pixel within R pixels of an opaque one (a disc)")
        ->option_text("R");
    app.add_option("--feather", o.feather, "Blur the matte by a Gaussian of sigma R/2")->option_text("R");
    app.add_option("--garbage", o.garbage,
                   "Garbage matte: transparent outside a rectangle X,Y,W,H (pixels from the top left) or outside "
                   "a mask image (its alpha, or its luminance, as a soft weight)")
        ->option_text("FILE|X,Y,W,H");
    app.add_option("--holdout", o.holdout,
                   "Holdout matte: opaque inside a rectangle X,Y,W,H or inside a mask image")
        ->option_text("FILE|X,Y,W,H");
    if (keyRule)
        app.add_flag("--keep-alpha", o.keepAlpha, "Multiply the input's own alpha into the matte");
    app.add_option("--refine-file", o.refineFile, "Read the refinement settings from a JSON file (--save-refine)")
        ->option_text("FILE");
    app.add_option("--save-refine", o.saveRefine, "Write the refinement settings in use as JSON")
        ->option_text("FILE");
}

// What the filter's key options mean, for key and composite.
const char* kFilterKeyHelp =
    "Key and thresholds: without --key, --pick, --threshold or --config the filter's own defaults apply: key\n"
    "red 255,0,0, threshold 2 on every channel. A pixel matches the key when, on each of red, green and blue,\n"
    "|pixel - key| < threshold (strictly), on the 16-bit scale. Values given here are on the 0..255 scale and\n"
    "are stored as the filter's Control dialog stores them, (v << 8) | 0xFF. So key byte K and threshold T\n"
    "match 16-bit values 256(K-T)+1 to 256(K+T)+509, which on 8-bit input is K-T to K+T+1 (within 0..255;\n"
    "from 1 when K = T, and up to K+T when K+T is 253 or 254). --threshold 0 still matches the value next\n"
    "to the key (differences below 255 of 65535), and --threshold 255 every difference below 65535.\n"
    "Example: --key 0,0,255 --threshold 10 keys 8-bit pixels with blue 245..255 and red and green 0..11.\n"
    "\n" COLOUR_NOTATIONS;
void AddKeyOptions(CLI::App& app, KeyCommandOptions& o) {
    app.add_option("--key", o.key,
                   "Key colour: R,G,B on 0..255, '#RRGGBB', or R,G,B on 0..1 ending in f (0,0,1f) (default: the "
                   "filter's, 255,0,0)")
        ->option_text("COLOUR");
    app.add_option("--threshold", o.threshold,
                   "Thresholds, 0..255: T for all channels, or R,G,B (default: the filter's, 2)")
        ->option_text("T");
    app.add_option("--config", o.config, "Read a stored 24-byte filter settings block")->option_text("FILE");
    app.add_option("--save-config", o.saveConfig, "Write the settings block in use")->option_text("FILE");
    app.add_flag("--auto-key", o.autoKey,
                 "Estimate the key colour from the backing of the (first) input, and say it");
    AddRefineOptions(app, o.refine, true);
    AddImageOptions(app, o.common);
}

}  // namespace

// Two lines; the parser ends the last one.
std::string VersionText() { return std::string("tarnwick ") + kTarnwickVersion + "\n" + PluginVersionText(); }

int main(int argc, char** argv) {
    CLI::App app{"tarnwick: key-colour keying and compositing of image files and sequences with the Tarnwick plug-in"};
    app.require_subcommand(1);
    app.set_version_flag("--version", &VersionText, "The tool's version and the plug-in library's");
    app.footer(
        "Run 'tarnwick COMMAND --help' for a command's options.\n"
        "Commands with windows (run by tarnwick-desktop, beside tarnwick):\n" +
        DesktopCommandsHelp() +
        "Exit codes: 0 every frame written, 1 a frame, a file or the plug-in failed, 2 wrong options (nothing\n"
        "touched), 128 + signal when interrupted (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).\n" +
        PluginSearchHelp());

    KeyCommandOptions key;
    std::string keyIn;
    auto* keyCmd = app.add_subcommand("key", "Key an image's alpha from a key colour (the filter in filter use)");
    keyCmd->add_option("IN", keyIn, "Input image or frame pattern")->required();
    AddKeyOptions(*keyCmd, key);
    keyCmd->footer(std::string(kFilterKeyHelp) +
        "\nAlpha becomes 0 where a pixel matches the key and full elsewhere; red, green and blue are written\n"
        "as the input holds them (float inputs keep their own values and extra channels in float outputs).\n"
        "\nExamples:\n"
        "  tarnwick key plate.png -o plate_key.png --key 0,0,255 --threshold 40\n"
        "  tarnwick key plate.####.exr --frames 1-240 -o key.####.exr --key '#1030e0' --threshold 30,40,60\n"
        "  tarnwick key plate.png -o plate_key.png --pick 10,10 --threshold 24 --preview check.png\n"
        "  tarnwick key plate.png -o key.tif --config shot.tflt --save-config used.tflt\n"
        "  tarnwick key plate.####.exr -o key.####.exr --key 0.05,0.2,0.9f\n"
        "  tarnwick key plate.png -o key.exr --color-managed --key-space linear --key 0,0,200\n"
        "  tarnwick key greenscreen.mp4 -o keyed.mov --key 0,255,0 --threshold 60 --matte matte.mov\n\n" +
        kPatternHelp + "\n\n" + kVideoHelp);

    KeyCommandOptions comp;
    std::string fgIn, bgIn;
    auto* compCmd = app.add_subcommand(
        "composite", "Lay FG over BG wherever FG is not the key colour (the filter in compositor use)");
    compCmd->add_option("FG", fgIn, "Foreground image or frame pattern (keyed)")->required();
    compCmd->add_option("BG", bgIn, "Background image or frame pattern (the source)")->required();
    AddKeyOptions(*compCmd, comp);
    compCmd->footer(std::string(kFilterKeyHelp) +
        "\nFG pixels that match the key let BG show through (the summary's \"keyed\" counts them); the others\n"
        "are copied over BG with their alpha. The output keeps BG's metadata and the deeper of the two inputs'\n"
        "sample depths (a 16-bit FG over an 8-bit BG writes 16-bit). Float inputs are clamped to 0..1, the range\n"
        "of the plug-in's 16-bit pixels; tarnwick says how many values were clamped.\n"
        "\nExamples:\n"
        "  tarnwick composite fg.png bg.png -o comp.png --key 0,0,255 --threshold 40\n"
        "  tarnwick composite fg.####.exr bg.exr --frames 1-100 -o comp.####.exr -j 8\n"
        "  tarnwick composite fg.mov bg.png -o comp.mov --key 0,255,0 --threshold 60\n\n" +
        kPatternHelp + "\n\n" + kVideoHelp);

    EffectCommandOptions fx;
    auto* fxCmd = app.add_subcommand("effect", "Apply the render effect to frames, at each frame's time");
    fxCmd->add_option("IN", fx.input, "Input image or frame pattern")->required();
    fxCmd->add_option("--scene", fx.scene, "Read the effect's settings from a scene file")->option_text("FILE");
    fxCmd->add_option("--save-scene", fx.saveScene, "Write the scene in use")->option_text("FILE");
    fxCmd->add_option("--color", fx.color,
                      "Key colour: R,G,B on 0..255, '#RRGGBB', or R,G,B on 0..1 ending in f, as the block stores "
                      "it (default blue, 0,0,255 = 0,0,1f); VALUE@FRAME for keys")
        ->option_text("COLOUR");
    fxCmd->add_option("--threshold", fx.threshold,
                      "Thresholds, 0..255: T or R,G,B (default 2); VALUE@FRAME for keys")
        ->option_text("T");
    fxCmd->add_option("--alpha", fx.alpha,
                      "Alpha tolerance for --ignore-background, 0..255, compared unscaled with 16-bit alpha (255 "
                      "covers 255 of 65535 steps); VALUE@FRAME for keys")
        ->option_text("N");
    fxCmd->add_flag("--ignore-background", fx.ignoreBackground, "Leave pixels whose alpha is near the match alpha");
    fxCmd->add_flag("--invert", fx.invert, "Matching pixels become opaque, the others transparent");
    fxCmd->add_option("--frame", fx.frame, "The frame a single image is at (default: frame 0)")->option_text("F");
    AddRefineOptions(*fxCmd, fx.refine, false);
    AddImageOptions(*fxCmd, fx.common);
    fxCmd->footer(std::string(
        "Examples:\n"
        "  tarnwick effect beauty.exr -o keyed.exr --color '#0000ff' --threshold 20\n"
        "  tarnwick effect beauty.####.exr --frames 1-100 -o keyed.####.exr --threshold 2@1 --threshold 40@100\n"
        "  tarnwick effect beauty.####.exr --frames 1-100 -o keyed.####.exr --scene shot.tscene\n"
        "  tarnwick effect beauty.exr -o keyed.exr --color 0,0.1,0.8f@1 --color 0,0.2,0.9f@50\n"
        "Frame f is at time f x 160 ticks; a single image is at frame 0 unless --frame says otherwise.\n"
        "Defaults: key blue (0,0,255), thresholds 2, no --ignore-background, no --invert. A pixel matches when on\n"
        "each of red, green and blue |pixel - key| < threshold << 8 (strictly, 16-bit scale), so --threshold 0\n"
        "matches nothing; the key is each channel x 255, truncated and held within 0..255, << 8. So key byte K\n"
        "and threshold T match 16-bit values 256(K-T)+1 to 256(K+T)-1, which on 8-bit input is K-T to K+T-1\n"
        "(within 0..255; from 1 when K = T): the filter's range less two at the top, by design.\n"
        "Example: --color 0,0,255 --threshold 10 keys 8-bit pixels with blue 245..255 and red and green 0..9.\n"
        "Matching pixels get alpha 0 (with --invert full), the others full (0). With --ignore-background a pixel\n"
        "whose alpha is within --alpha of the match alpha is left alone. Red, green and blue are never changed;\n"
        "float inputs keep their own values and extra channels in float outputs. A video's frames are at their own\n"
        "numbers, from 0.\n\n" COLOUR_NOTATIONS "\n") +
        kPatternHelp + "\n\n" + kVideoHelp);

    std::optional<std::string> infoPlugin;
    auto* infoCmd = app.add_subcommand("info", "Describe the plug-in: library, classes and effect parameters");
    infoCmd->add_option("--plugin", infoPlugin, kPluginOptionHelp)
        ->option_text("FILE");
    infoCmd->footer(
        "The effect's parameters are listed in the block's index order, which is Red, Blue, Green (index 2 is\n"
        "blue, 3 green).\nExample:\n  tarnwick info");

    FarmPlanOptions plan;
    auto* planCmd = app.add_subcommand("farm-plan", "Print the number of farm tasks --frames makes in chunks of --chunk");
    planCmd->add_option("--frames", plan.frames, "Frames of the sequence: 1-240, 1-240x2, 1,5,10-20")
        ->required()
        ->option_text("RANGE");
    planCmd->add_option("--chunk", plan.chunk, "Frames per task")->required()->option_text("N");
    planCmd->add_option("--task", plan.task, "Print the frames of task K (from 1, or auto) instead")->option_text("K");
    planCmd->footer(
        "Tasks count from 1: task K runs the K-th chunk of --frames, in the order given.\n"
        "Examples:\n"
        "  sbatch --array=1-$(tarnwick farm-plan --frames 1-240 --chunk 10) key.sh\n"
        "  tarnwick farm-plan --frames 1-240 --chunk 10 --task 3     # 21-30");

    // The shells' completion of colour spaces asks for them here (hidden: not a command).
    if (argc == 2 && std::string(argv[1]) == "--list-colorspaces") return ListColourSpaces();

    // The build writes the man pages and completions from these definitions.
    if (argc == 3 && std::string(argv[1]) == "--write-docs")
        return docs::WriteDocs(app, argv[2], kTarnwickVersion, PluginSearchHelp() + "\n\n" + kColourEnvironmentHelp,
                               {{"--depth", DepthNames()},
                                {"--compression", CompressionMethods()},
                                {"--codec", VideoCodecNames()},
                                {"--vfr", {"keep"}},
                                {"--distance", DistanceNames()},
                                {"--despill-limit", DespillLimitNames()}});

    if (argc > 1 && IsDesktopCommand(argv[1])) return HandOverToDesktop(argc, argv);
    // A command that is not one of ours, before the parser says only that one is required.
    std::vector<std::string> commands{"key", "composite", "effect", "info", "farm-plan"};
    const std::vector<std::string> desktopCommands = DesktopCommandNames();
    commands.insert(commands.end(), desktopCommands.begin(), desktopCommands.end());
    if (argc > 1 && !LooksLikeOption(argv[1]) &&
        std::find(commands.begin(), commands.end(), std::string(argv[1])) == commands.end()) {
        const std::string near = Closest(argv[1], commands);
        std::fprintf(stderr, "tarnwick: unknown command \"%s\"%s; the commands are key, composite, effect, info, "
                     "farm-plan, configure, about, edit and view "
                     "(tarnwick --help)\n", argv[1], near.empty() ? "" : (" (did you mean \"" + near + "\"?)").c_str());
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const auto given = app.get_subcommands();
        if (given.empty()) {
            std::fprintf(stderr, "tarnwick: %s (tarnwick --help lists the commands)\n", e.what());
            return kExitUsage;
        }
        const CLI::App& command = *given.front();
        std::string message = UnknownOptionsOf(command, argc, argv);
        if (message.empty()) message = e.what();
        std::fprintf(stderr, "tarnwick %s: %s (tarnwick %s --help lists its options)\n", command.get_name().c_str(),
                     message.c_str(), command.get_name().c_str());
        return kExitUsage;
    }

    InstallInterruptHandler();
    try {
        if (*keyCmd) {
            key.inputs = {keyIn};
            return RunKeyCommand(key, false);
        }
        if (*compCmd) {
            comp.inputs = {fgIn, bgIn};
            return RunKeyCommand(comp, true);
        }
        if (*fxCmd) return RunEffectCommand(fx);
        if (*infoCmd) return RunInfoCommand(infoPlugin);
        if (*planCmd) return RunFarmPlanCommand(plan);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarnwick: out of memory\n");
        return kExitFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnwick: %s\n", e.what());
        return kExitFailed;
    }
    return kExitUsage;
}
