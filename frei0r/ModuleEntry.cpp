#include "ModuleEntry.h"

#include <cstring>

#include "Frei0rApi.h"
#include "SharedPlugin.h"

using tarnwick_frei0r::kParams;
using tarnwick_frei0r::kThisModule;
using tarnwick_frei0r::PassInstance;

// No exception crosses into the host: an instance that cannot be made is null, which frei0r
// hosts take as the failure it is.

namespace {

// This module's own folder: the plug-in is looked for from here, wherever the host program is.
const std::string& ThisFolder() {
    static const std::string folder = tarnwick_frei0r::FolderOf(&kThisModule);
    return folder;
}

}  // namespace

extern "C" {

int f0r_init() {
    // Loaded here so a missing Tarnwick.dlv is said when the host sets the effect up; an
    // instance loads it as well when a host skips this.
    try {
        return tarnwick_frei0r::AcquirePlugin(ThisFolder()) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void f0r_deinit() { tarnwick_frei0r::ReleasePlugin(); }

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = kThisModule.name;
    info->author = "Tarnwick";
    info->plugin_type = kThisModule.pluginType;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = TARNWICK_VERSION_MAJOR;
    info->minor_version = TARNWICK_VERSION_MINOR;
    info->num_params = static_cast<int>(kParams.size());
    info->explanation = kThisModule.explanation;
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (index < 0 || index >= static_cast<int>(kParams.size())) return;
    const auto& p = kParams[static_cast<std::size_t>(index)];
    info->name = p.name;
    info->type = p.type;
    info->explanation = p.explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        return PassInstance::Create(kThisModule.use, ThisFolder(), width, height).release();
    } catch (...) {
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<PassInstance*>(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance != nullptr) tarnwick_frei0r::SetParam(static_cast<PassInstance*>(instance)->Settings(), index, param);
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance != nullptr) tarnwick_frei0r::GetParam(static_cast<PassInstance*>(instance)->Settings(), index, param);
}

void f0r_update2(f0r_instance_t instance, double, const uint32_t* in1, const uint32_t* in2, const uint32_t*,
                 uint32_t* out) {
    if (instance == nullptr || in1 == nullptr || out == nullptr) return;
    auto* self = static_cast<PassInstance*>(instance);
    try {
        if (kThisModule.use == tarnwick_frei0r::Use::Composite) {
            // Without a second input there is nothing to lay the foreground over: it passes
            // through, so the host never shows the memory it handed over unwritten.
            if (in2 != nullptr) self->Composite(in1, in2, out);
            else if (out != in1) std::memcpy(out, in1, self->Bytes());
        } else if (kThisModule.use == tarnwick_frei0r::Use::Key) {
            self->Key(in1, out);
        }
    } catch (...) {
        // Only allocation can throw here; the frame is left as the host gave it.
    }
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* in, uint32_t* out) {
    f0r_update2(instance, time, in, nullptr, nullptr, out);
}

}  // extern "C"
