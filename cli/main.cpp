// tarnwick: keys and composites image files and sequences with the Tarnwick plug-in.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "Commands.h"
#include "Interrupt.h"

using namespace tarnwick_cli;

namespace {

void AddImageOptions(CLI::App& app, ImageCommandOptions& o, bool keyColourPick = true) {
    app.add_option("-o,--output", o.output, "Output file or frame pattern; its extension picks the format")
        ->required()
        ->option_text("OUT");
    app.add_option("--frames", o.frames, "Frames of a sequence: 1-240, 1-240x2, 1,5,10-20")->option_text("RANGE");
    app.add_option("-j,--jobs", o.jobs, "Frames run at once (default: all cores)")->option_text("N");
    app.add_flag("--skip-existing", o.skipExisting, "Leave frames whose output already exists (resume a run)");
    app.add_flag("--overwrite", o.overwrite, "Replace existing outputs, and allow writing over an input");
    app.add_flag("-q,--quiet", o.quiet, "No progress bar and no summary");
    app.add_option("--depth", o.depth, "Output sample depth: 8, 16, half or float (default: the input's)")
        ->option_text("D");
    app.add_option("--compression", o.compression,
                   "Output compression: a level (PNG 0..9, JPEG quality 1..100), or METHOD[:LEVEL] "
                   "(TIFF: zip, lzw, packbits, none; EXR: zip, zips, piz, dwaa, ...)")
        ->option_text("C");
    app.add_option("--matte", o.matte, "Also write the alpha as a grey image (file or frame pattern)")
        ->option_text("FILE");
    app.add_option("--preview", o.preview, "Also write the result over a checkerboard (file or frame pattern)")
        ->option_text("FILE");
    app.add_flag("--premultiply", o.premultiply, "Write the output with premultiplied alpha");
    if (keyColourPick)
        app.add_option("--pick", o.pick, "Take the key colour from the pixel X,Y of the (first) input")
            ->option_text("X,Y");
    app.add_option("--plugin", o.plugin, "The plug-in module (default: Tarnwick.dlv beside tarnwick)")
        ->option_text("FILE");
}

void AddKeyOptions(CLI::App& app, KeyCommandOptions& o) {
    app.add_option("--key", o.key, "Key colour, 0..255: R,G,B or '#RRGGBB' (default: the filter's)")
        ->option_text("COLOUR");
    app.add_option("--threshold", o.threshold, "Thresholds, 0..255: T for all channels, or R,G,B")
        ->option_text("T");
    app.add_option("--config", o.config, "Read a stored 24-byte filter settings block")->option_text("FILE");
    app.add_option("--save-config", o.saveConfig, "Write the settings block in use")->option_text("FILE");
    AddImageOptions(app, o.common);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tarnwick: key-colour keying and compositing of image files and sequences with the Tarnwick plug-in"};
    app.require_subcommand(1);
    app.footer(
        "Run 'tarnwick COMMAND --help' for a command's options.\n"
        "Exit codes: 0 done, 1 a file or the plug-in failed, 2 wrong options (nothing touched), 130 interrupted.");

    KeyCommandOptions key;
    std::string keyIn;
    auto* keyCmd = app.add_subcommand("key", "Key an image's alpha from a key colour (the filter in filter use)");
    keyCmd->add_option("IN", keyIn, "Input image or frame pattern")->required();
    AddKeyOptions(*keyCmd, key);
    keyCmd->footer(
        "Examples:\n"
        "  tarnwick key plate.png -o plate_key.png --key 0,0,255 --threshold 40\n"
        "  tarnwick key plate.####.exr --frames 1-240 -o key.####.exr --key '#1030e0' --threshold 30,40,60\n"
        "  tarnwick key plate.png -o plate_key.png --pick 10,10 --threshold 24 --preview check.png\n"
        "  tarnwick key plate.png -o key.tif --config shot.tflt --save-config used.tflt");

    KeyCommandOptions comp;
    std::string fgIn, bgIn;
    auto* compCmd = app.add_subcommand(
        "composite", "Lay FG over BG wherever FG is not the key colour (the filter in compositor use)");
    compCmd->add_option("FG", fgIn, "Foreground image or frame pattern (keyed)")->required();
    compCmd->add_option("BG", bgIn, "Background image or frame pattern (the source)")->required();
    AddKeyOptions(*compCmd, comp);
    compCmd->footer(
        "Examples:\n"
        "  tarnwick composite fg.png bg.png -o comp.png --key 0,0,255 --threshold 40\n"
        "  tarnwick composite fg.####.exr bg.exr --frames 1-100 -o comp.####.exr -j 8");

    EffectCommandOptions fx;
    auto* fxCmd = app.add_subcommand("effect", "Apply the render effect to frames, at each frame's time");
    fxCmd->add_option("IN", fx.input, "Input image or frame pattern")->required();
    fxCmd->add_option("--scene", fx.scene, "Read the effect's settings from a scene file")->option_text("FILE");
    fxCmd->add_option("--save-scene", fx.saveScene, "Write the scene in use")->option_text("FILE");
    fxCmd->add_option("--color", fx.color,
                      "Key colour: R,G,B (0..1, as the block stores it) or '#RRGGBB'; VALUE@FRAME for keys")
        ->option_text("COLOUR");
    fxCmd->add_option("--threshold", fx.threshold, "Thresholds, 0..255: T or R,G,B; VALUE@FRAME for keys")
        ->option_text("T");
    fxCmd->add_option("--alpha", fx.alpha, "Alpha tolerance for --ignore-background, 0..255; VALUE@FRAME for keys")
        ->option_text("N");
    fxCmd->add_flag("--ignore-background", fx.ignoreBackground, "Leave pixels whose alpha is near the match alpha");
    fxCmd->add_flag("--invert", fx.invert, "Matching pixels become opaque, the others transparent");
    fxCmd->add_option("--frame", fx.frame, "The frame a single image is at (default 0)")->option_text("F");
    AddImageOptions(*fxCmd, fx.common);
    fxCmd->footer(
        "Examples:\n"
        "  tarnwick effect beauty.exr -o keyed.exr --color '#0000ff' --threshold 20\n"
        "  tarnwick effect beauty.####.exr --frames 1-100 -o keyed.####.exr --threshold 2@1 --threshold 40@100\n"
        "  tarnwick effect beauty.####.exr --frames 1-100 -o keyed.####.exr --scene shot.tscene\n"
        "Frame f is at time f x 160 ticks.");

    std::optional<std::string> infoPlugin;
    auto* infoCmd = app.add_subcommand("info", "Describe the plug-in: library, classes and effect parameters");
    infoCmd->add_option("--plugin", infoPlugin, "The plug-in module (default: Tarnwick.dlv beside tarnwick)")
        ->option_text("FILE");
    infoCmd->footer("Example:\n  tarnwick info");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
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
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarnwick: out of memory\n");
        return kExitFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnwick: %s\n", e.what());
        return kExitFailed;
    }
    return kExitUsage;
}
