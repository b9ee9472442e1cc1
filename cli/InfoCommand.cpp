// tarnwick info: what the plug-in says about itself, asked as a host asks.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "ParamBlock.h"
#include "pipeline/RunPreparation.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/References.h"

namespace tarnwick_cli {
namespace {

// Eight zero-padded digits keep the columns even: 0x2A prints as 0x0000002a, ten characters plus
// the terminator, which fits the buffer.
std::string Hex(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v));
    return buf;
}

// LibVersion's three fields: the upper 16 bits, bits 8 to 15, bits 0 to 7.
std::string InterfaceVersion(DWORD v) {
    // For example, 0x00640203 gives "100.2.3".
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

// Makes a live effect from the class and asks it for its parameters. The caller must have checked
// that the class is a render effect, because the cast from Create's result is unchecked.
void PrintEffectParams(ClassDesc& desc) {
    auto* effect = static_cast<Effect*>(desc.Create(FALSE));
    if (effect == nullptr) {
        std::printf("  (the effect could not be created)\n");
        return;
    }
    // Null when reference 0 is absent or is no parameter block. The count is then 0, so the loop
    // below never dereferences it.
    auto* block = dynamic_cast<IParamBlock*>(effect->GetReference(0));
    const int count = block != nullptr ? block->NumParams() : 0;
    std::printf("  parameters (block version %u):\n", block != nullptr ? static_cast<unsigned>(block->GetVersion()) : 0u);
    for (int i = 0; i < count; ++i) {
        const auto name = tarnhost::AskParamName(*effect, i);
        const auto dim = tarnhost::AskParamDim(*effect, i);
        // Any type other than colour and int is shown as "float".
        const char* type = block->GetParameterType(i) == TYPE_RGBA  ? "colour"
                           : block->GetParameterType(i) == TYPE_INT ? "int"
                                                                    : "float";
        // The quotes are added before padding, so they count towards the 20-character column.
        std::printf("    %d  %-20s %-7s %-9s %s\n", i, ("\"" + name.name + "\"").c_str(), type,
                    tarnhost::DimensionName(dim.dim), block->IsAnimatable(i) ? "animatable" : "");
    }
    // Comes last, since the block was obtained from this effect and is used until the loop ends.
    effect->DeleteThis();
}

}  // namespace

// A load failure becomes part of the returned text, so the caller gets a printable line either way
// and no separate error to handle.
std::string PluginVersionText(const std::optional<std::string>& option) {
    std::string error;
    const std::string path = PluginPath(option);
    auto plugin = LoadTarnwick(path, &error);
    if (!plugin) return "plug-in: " + error;
    const DWORD v = plugin->Version();
    return "plug-in: " + plugin->Path() + " (host interface " + InterfaceVersion(v) + ", LibVersion " + Hex(v) + ")";
}

int RunInfoCommand(const std::optional<std::string>& pluginPath) {
    std::string error;
    const std::string path = PluginPath(pluginPath);
    auto plugin = LoadTarnwick(path, &error);
    // The comma operator prints the message first, then makes kExitFailed the returned value.
    if (!plugin) return PrintError("info", error), kExitFailed;
    const DWORD v = plugin->Version();
    std::printf("%s\n", plugin->Path().c_str());
    std::printf("description: %s\n", plugin->Description().c_str());
    std::printf("version: %u (%s: interface %s)\n", static_cast<unsigned>(v), Hex(v).c_str(), InterfaceVersion(v).c_str());
    std::printf("classes: %zu\n", plugin->Classes().size());
    for (std::size_t i = 0; i < plugin->Classes().size(); ++i) {
        ClassDesc* desc = plugin->Classes()[i];
        // A null entry is skipped but still counts in the total above, and later classes keep
        // their own index.
        if (desc == nullptr) continue;
        const Class_ID id = desc->ClassID();
        std::printf("%zu: \"%s\"  category \"%s\"  super-class %s  class id (%s, %s)\n", i, desc->ClassName(),
                    desc->Category(), Hex(desc->SuperClassID()).c_str(), Hex(id.PartA()).c_str(),
                    Hex(id.PartB()).c_str());
        // This test is what makes the unchecked cast in PrintEffectParams valid.
        if (desc->SuperClassID() == RENDER_EFFECT_CLASS_ID) PrintEffectParams(*desc);
    }
    return kExitOk;
}

}  // namespace tarnwick_cli
