// tarnwick_test_dump.so: a frei0r filter for the host tests that passes each frame through
// unchanged and writes it to $TARNWICK_FREI0R_DUMP/<prefix>-<n>.pam, n the first number not yet
// written for that prefix (hosts such as ffmpeg close and open the module again when the frame
// size changes, so nothing is counted in memory), so a test has the RGBA frames exactly as the host handed them to
// the next frei0r effect, or as the one before handed them back. `prefix` is its one parameter,
// a string ("name" would clash with GStreamer's own property).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <frei0r.h>
}

namespace {

struct Dump {
    unsigned width, height;
    std::string prefix = "frame";
};

void Write(const Dump& d, const std::uint32_t* frame) {
    const char* folder = std::getenv("TARNWICK_FREI0R_DUMP");
    if (folder == nullptr) return;
    std::FILE* f = nullptr;
    for (int n = 0; f == nullptr; ++n) {
        const std::string path = std::string(folder) + "/" + d.prefix + "-" + std::to_string(n) + ".pam";
        // "x": created here or not at all, so two instances never take one number.
        f = std::fopen(path.c_str(), "wbx");
        if (f == nullptr && errno != EEXIST) {
            std::perror(path.c_str());
            return;
        }
    }
    std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", d.width, d.height);
    std::fwrite(frame, 4, std::size_t(d.width) * d.height, f);
    std::fclose(f);
}

}  // namespace

extern "C" {

int f0r_init() { return 1; }
void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = "Tarnwick test dump";
    info->author = "Tarnwick tests";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = 1;
    info->explanation = "Writes every frame it passes through";
}

void f0r_get_param_info(f0r_param_info_t* info, int) {
    info->name = "prefix";
    info->type = F0R_PARAM_STRING;
    info->explanation = "The dump files' name";
}

f0r_instance_t f0r_construct(unsigned width, unsigned height) { return new Dump{width, height}; }
void f0r_destruct(f0r_instance_t instance) { delete static_cast<Dump*>(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int) {
    const char* text = *static_cast<f0r_param_string*>(param);
    if (text != nullptr) static_cast<Dump*>(instance)->prefix = text;
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int) {
    *static_cast<f0r_param_string*>(param) = const_cast<char*>(static_cast<Dump*>(instance)->prefix.c_str());
}

void f0r_update(f0r_instance_t instance, double, const uint32_t* in, uint32_t* out) {
    const auto* d = static_cast<Dump*>(instance);
    Write(*d, in);
    if (out != in) std::memcpy(out, in, std::size_t(d->width) * d->height * 4);
}

}  // extern "C"
