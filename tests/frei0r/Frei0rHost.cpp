#include "Frei0rHost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace tarnwick_test {

namespace {

template <class F>
void Resolve(void* handle, const char* name, F& to) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) ADD_FAILURE() << "the module has no " << name;
    to = reinterpret_cast<F>(symbol);
}

}  // namespace

Frei0rModule::Frei0rModule(const std::string& path) {
    // RTLD_LOCAL as the hosts open modules: nothing of one module resolves another's symbols.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        ADD_FAILURE() << path << ": " << dlerror();
        return;
    }
    Resolve(handle_, "f0r_init", init);
    Resolve(handle_, "f0r_deinit", deinit);
    Resolve(handle_, "f0r_get_plugin_info", getPluginInfo);
    Resolve(handle_, "f0r_get_param_info", getParamInfo);
    Resolve(handle_, "f0r_construct", construct);
    Resolve(handle_, "f0r_destruct", destruct);
    Resolve(handle_, "f0r_set_param_value", setParamValue);
    Resolve(handle_, "f0r_get_param_value", getParamValue);
    Resolve(handle_, "f0r_update", update);
    Resolve(handle_, "f0r_update2", update2);
}

Frei0rModule::~Frei0rModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

std::uint32_t Rgba(int r, int g, int b, int a) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                   static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)};
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

int Channel(std::uint32_t pixel, int c) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &pixel, 4);
    return bytes[c];
}

}  // namespace tarnwick_test
