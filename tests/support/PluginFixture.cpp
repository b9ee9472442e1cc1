#include "PluginFixture.h"

namespace tarnwick_test {

std::string PluginPath() { return TARNWICK_PLUGIN_PATH; }

std::unique_ptr<tarnhost::Plugin> LoadPlugin(std::string* error) {
    return tarnhost::Plugin::Load(PluginPath(), error);
}

FilterPtr NewFilter(tarnhost::Plugin& plugin, BOOL loading) {
    if (plugin.Classes().empty()) return nullptr;
    return FilterPtr(static_cast<ImageFilter*>(plugin.Classes()[0]->Create(loading)));
}

void PluginFixture::SetUp() {
    std::string error;
    plugin_ = LoadPlugin(&error);
    ASSERT_NE(plugin_, nullptr) << error;
    ASSERT_EQ(plugin_->Classes().size(), 2u);
}

}  // namespace tarnwick_test
