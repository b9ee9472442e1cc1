// tarnwick-desktop: tarnwick's windowed commands (configure, about, edit, view). tarnwick hands
// these commands over to this program, so that only they load Qt.
#include <CLI/CLI.hpp>

#include <QApplication>
#include <cstdio>

#include "commands/DesktopCommands.h"
#include "pipeline/ExitCode.h"

using namespace tarnwick_desktop;

int main(int argc, char** argv) {
    CLI::App app{"tarnwick's windowed commands: the plug-in's dialogs, its render-effect pages and a live keying viewer"};
    app.name("tarnwick");
    app.require_subcommand(1);
    app.footer("Exit codes: 0 done, 1 a file or the plug-in failed, 2 wrong options, 3 cancelled (nothing written).");
    auto pluginOption = [](CLI::App* c, std::optional<std::string>& into) {
        c->add_option("--plugin", into, "The plug-in module's file (default: Tarnwick.dlv beside tarnwick)")
            ->option_text("FILE");
    };

    ConfigureOptions configure;
    auto* configureCmd = app.add_subcommand("configure", "Edit a filter settings block in the filter's Control dialog");
    configureCmd->add_option("--config", configure.config,
                             "The settings block: read when it exists (else the filter's defaults); OK writes it")
        ->option_text("FILE");
    pluginOption(configureCmd, configure.plugin);
    configureCmd->footer(
        "OK writes the block the filter then holds (through a temporary file); Cancel or the close box writes\n"
        "nothing and exits with 3. Without --config, OK prints the key and thresholds and the tarnwick key\n"
        "options that give the same block. tarnwick key --config FILE reads the block.\n"
        "Example:\n  tarnwick configure --config shot.tflt");

    AboutOptions about;
    auto* aboutCmd = app.add_subcommand("about", "Show the filter's About dialog");
    pluginOption(aboutCmd, about.plugin);
    aboutCmd->footer("Says how the dialog was closed and whether it marked the host's scene as modified (OK does).");

    EditOptions edit;
    auto* editCmd = app.add_subcommand("edit", "Edit a scene's render effect in its rollup pages");
    editCmd->add_option("SCENE", edit.scene, "The scene file (made with a new effect when it does not exist)")
        ->required();
    editCmd->add_option("--frame", edit.frame, "The frame whose values the pages show and edit (default 0)")
        ->option_text("F");
    pluginOption(editCmd, edit.plugin);
    editCmd->footer(
        "The pages are the effect's own: its parameter page and its About page, in a render-effects panel.\n"
        "Animatable values edited at a frame set keys there. Save writes the scene through a temporary file;\n"
        "tarnwick effect --scene SCENE reads it.\nExample:\n  tarnwick edit shot.tscene --frame 10");

    ViewOptions view;
    auto* viewCmd = app.add_subcommand("view", "Key an image or sequence live, by eye, and save the result or the settings");
    viewCmd->add_option("IN", view.input, "Input image or frame pattern")->required();
    auto* config = viewCmd->add_option("--config", view.config, "Key with the filter, from a stored settings block")
                       ->option_text("FILE");
    auto* scene = viewCmd->add_option("--scene", view.scene, "Key with the render effect of a scene file")
                      ->option_text("FILE");
    config->excludes(scene);
    viewCmd->add_option("--frames", view.frames, "Frames of a sequence: 1-240, 1-240x2, 1,5,10-20")
        ->option_text("RANGE");
    viewCmd->add_option("--screenshot", view.screenshot,
                        "Write a picture of the window once the first frame is keyed, then close")
        ->option_text("PNG");
    pluginOption(viewCmd, view.plugin);
    viewCmd->footer(
        "Without --config or --scene the filter keys with its defaults; --scene uses the render effect.\n"
        "Click the image to pick the key (the pick size is in the toolbar), wheel to zoom, drag to pan;\n"
        "F fits, 1 shows 100%. The filter's Control dialog, or the effect's parameter page, is docked beside\n"
        "the image and every change keys the frame again through the plug-in.\n"
        "Examples:\n  tarnwick view examples/bluescreen.png\n  tarnwick view plate.####.exr --frames 1-100 --scene shot.tscene");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    QApplication qt(argc, argv);
    QApplication::setApplicationName("tarnwick");
    try {
        if (*configureCmd) return RunConfigure(configure);
        if (*aboutCmd) return RunAbout(about);
        if (*editCmd) return RunEdit(edit);
        if (*viewCmd) return RunView(view);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarnwick: out of memory\n");
        return tarnwick_engine::kExitFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnwick: %s\n", e.what());
        return tarnwick_engine::kExitFailed;
    }
    return tarnwick_engine::kExitUsage;
}
