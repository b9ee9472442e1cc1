#include "WindowedCommands.h"

namespace tarnwick_optiondefs {
namespace {

const OptionDef kPlugin{"--plugin", "FILE", "The plug-in module's file (default: Tarnwick.dlv beside tarnwick)"};

}  // namespace

const std::vector<CommandDef>& WindowedCommands() {
    static const std::vector<CommandDef> commands{
        {"configure",
         "Edit a filter settings block in the filter's Control dialog",
         {{"--config", "FILE", "The settings block: read when it exists (else the filter's defaults); OK writes it"},
          kPlugin},
         "OK writes the block the filter then holds (through a temporary file); Cancel or the close box writes\n"
         "nothing and exits with 3. Without --config, OK prints the key and thresholds and the tarnwick key\n"
         "options that give the same block. tarnwick key --config FILE reads the block.\n"
         "Example:\n  tarnwick configure --config shot.tflt"},
        {"about",
         "Show the filter's About dialog",
         {kPlugin},
         "Says how the dialog was closed and whether it marked the host's scene as modified (OK does)."},
        {"edit",
         "Edit a scene's render effect in its rollup pages",
         {{"SCENE", "SCENE", "The scene file (made with a new effect when it does not exist)", true},
          {"--frame", "F", "The frame whose values the pages show and edit (default 0)"},
          kPlugin},
         "The pages are the effect's own: its parameter page and its About page, in a render-effects panel.\n"
         "Animatable values edited at a frame set keys there. Save writes the scene through a temporary file;\n"
         "tarnwick effect --scene SCENE reads it.\nExample:\n  tarnwick edit shot.tscene --frame 10"},
        {"view",
         "Key an image or sequence live, by eye, and save the result or the settings",
         {{"IN", "IN", "Input image or frame pattern", true},
          {"--config", "FILE", "Key with the filter, from a stored settings block", false, "--scene"},
          {"--scene", "FILE", "Key with the render effect of a scene file"},
          {"--frames", "RANGE", "Frames of a sequence: 1-240, 1-240x2, 1,5,10-20"},
          {"--rate", "FPS", "Playback's frames a second: 24 (the default), 25, 23.976 or 24000/1001"},
          {"--cache-memory", "MIB", "Decoded frames kept for playback, at most (default: a quarter of the memory)"},
          {"--refine-file", "FILE",
           "Start with the matte refinement of a JSON file (tarnwick key --save-refine), in place of the one "
           "saved beside --config or --scene"},
          {"--screenshot", "FILE", "Write a PNG picture of the window once the first frame is keyed, then close"},
          kPlugin},
         "Without --config or --scene the filter keys with its defaults; --scene uses the render effect.\n"
         "Click the image to pick the key (the pick size is in the toolbar), wheel to zoom, drag to pan;\n"
         "F fits, 1 shows 100%. The filter's Control dialog, or the effect's parameter page, is docked beside\n"
         "the image and every change keys the frame again through the plug-in. Ctrl+Z undoes a change;\n"
         "Space plays a sequence. The Refine tab holds the matte refinement; Save settings writes it beside the\n"
         "block or scene (NAME.refine.json), where view --config or --scene reads it again.\n"
         "Examples:\n  tarnwick view examples/bluescreen.png\n"
         "  tarnwick view plate.####.exr --frames 1-100 --scene shot.tscene"},
    };
    return commands;
}

const CommandDef* FindWindowedCommand(std::string_view name) {
    for (const CommandDef& c : WindowedCommands())
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace tarnwick_optiondefs
