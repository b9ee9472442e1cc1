// Loading the built Tarnwick.dlv through the runtime's loader, as the host does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ClassDesc.h"
#include "ImageFilter.h"
#include "tarnhost/Loader.h"

namespace tarnwick_test {

// The built module (TARNWICK_PLUGIN_PATH of the test's build).
std::string PluginPath();

// Loads the module; null with the loader's message in *error on failure.
std::unique_ptr<tarnhost::Plugin> LoadPlugin(std::string* error = nullptr);

// Instances are deleted through their virtual destructor, which lives in the module: they must
// go before the module is unloaded.
using FilterPtr = std::unique_ptr<ImageFilter>;

// A filter made by the module's filter descriptor (class 0); null if it answered null.
FilterPtr NewFilter(tarnhost::Plugin& plugin, BOOL loading = FALSE);

// Each test gets a freshly loaded module, unloaded when the fixture is destroyed, that is
// after the members of derived fixtures (instances made from the module) are gone.
class PluginFixture : public ::testing::Test {
protected:
    void SetUp() override;

    tarnhost::Plugin& Plugin() { return *plugin_; }
    ClassDesc* FilterDesc() { return plugin_->Classes().at(0); }
    ClassDesc* EffectDesc() { return plugin_->Classes().at(1); }
    FilterPtr NewFilter(BOOL loading = FALSE) { return tarnwick_test::NewFilter(*plugin_, loading); }

private:
    std::unique_ptr<tarnhost::Plugin> plugin_;
};

}  // namespace tarnwick_test
