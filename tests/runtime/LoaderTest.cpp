// The loader: what it calls in a module and in which order, and how it reports modules it
// cannot use. Stand-in modules (fixtures/ProbeModule.cpp) report their entry calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "PluginFixture.h"
#include "tarnhost/Descriptors.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Reports.h"

namespace tarnwick_test {
namespace {

using tarnhost::AssertReport;
using tarnhost::DescriptorEvent;
using tarnhost::Plugin;

std::string Probe(const char* variant) {
    return std::string(PROBE_MODULE_DIR) + "/probe_" + variant + ".dlv";
}

const AssertReport kAttach{DLL_PROCESS_ATTACH, "entry"};
const AssertReport kDetach{DLL_PROCESS_DETACH, "entry"};

class LoaderTest : public testing::Test {
protected:
    void SetUp() override {
        tarnhost::ClearAssertReports();
        tarnhost::ClearDescriptorEvents();
    }
    static std::vector<DescriptorEvent::Kind> DescriptorKinds() {
        std::vector<DescriptorEvent::Kind> kinds;
        for (const auto& e : tarnhost::DescriptorEvents()) kinds.push_back(e.kind);
        return kinds;
    }
};

TEST_F(LoaderTest, AttachesOnLoadAndDetachesBeforeClosingOnUnload) {
    std::string error;
    auto plugin = Plugin::Load(Probe("ok"), &error);
    ASSERT_NE(plugin, nullptr) << error;
    EXPECT_EQ(tarnhost::AssertReports(), (std::vector<AssertReport>{kAttach}));
    EXPECT_EQ(plugin->Description(), "probe");
    EXPECT_EQ(plugin->Version(), 1u);
    ASSERT_EQ(plugin->Classes().size(), 1u);
    EXPECT_STREQ(plugin->Classes()[0]->ClassName(), "Probe");
    EXPECT_EQ(plugin->FindClass(IMAGE_FILTER_CLASS_ID, Class_ID(1, 2)), plugin->Classes()[0]);
    EXPECT_EQ(plugin->FindClass(IMAGE_FILTER_CLASS_ID, Class_ID(1, 3)), nullptr);
    EXPECT_EQ(plugin->FindClass(RENDER_EFFECT_CLASS_ID, Class_ID(1, 2)), nullptr);
    EXPECT_EQ(plugin->Path()[0], '/');

    plugin.reset();
    EXPECT_EQ(tarnhost::AssertReports(), (std::vector<AssertReport>{kAttach, kDetach}));
    // Detach ran while the module was still open: its descriptor was torn down only after.
    EXPECT_EQ(DescriptorKinds(),
              (std::vector<DescriptorEvent::Kind>{DescriptorEvent::Constructed,
                                                  DescriptorEvent::Destroyed}));
}

// A refused attach is a failed load: the module is closed again without a detach, which a
// module that never attached must not get.
TEST_F(LoaderTest, RefusedAttachFailsTheLoadAndClosesWithoutDetach) {
    std::string error;
    EXPECT_EQ(Plugin::Load(Probe("refuses"), &error), nullptr);
    EXPECT_EQ(error, "cannot load plug-in " + Probe("refuses") +
                         ": its module entry refused to attach (is the module already loaded?)");
    EXPECT_EQ(tarnhost::AssertReports(), (std::vector<AssertReport>{kAttach}));
    EXPECT_EQ(DescriptorKinds(),
              (std::vector<DescriptorEvent::Kind>{DescriptorEvent::Constructed,
                                                  DescriptorEvent::Destroyed}));
}

// A module that attached but cannot be used is detached before it is closed.
TEST_F(LoaderTest, MissingClassDescriptorFailsTheLoadAfterDetaching) {
    std::string error;
    EXPECT_EQ(Plugin::Load(Probe("null_class"), &error), nullptr);
    EXPECT_EQ(error, "cannot load plug-in " + Probe("null_class") +
                         ": it answers no class descriptor for class 1 of 2");
    EXPECT_EQ(tarnhost::AssertReports(), (std::vector<AssertReport>{kAttach, kDetach}));
    EXPECT_EQ(DescriptorKinds().size(), 2u);
}

// An export that throws is a failed load like any other: the module is detached and closed
// under the loader lock Load already holds, and later loads still get that lock.
TEST_F(LoaderTest, AnExportThatThrowsFailsTheLoadAfterDetaching) {
    std::string error;
    EXPECT_EQ(Plugin::Load(Probe("throws"), &error), nullptr);
    EXPECT_EQ(error, "cannot load plug-in " + Probe("throws") + ": probe class table unavailable");
    EXPECT_EQ(tarnhost::AssertReports(), (std::vector<AssertReport>{kAttach, kDetach}));
    EXPECT_EQ(DescriptorKinds().size(), 2u) << "the module was closed";
    EXPECT_NE(Plugin::Load(Probe("ok")), nullptr);
}

TEST_F(LoaderTest, FilesThatAreNotPlugInsAreReportedByName) {
    const std::string text = testing::TempDir() + "/not-a-module.dlv";
    std::ofstream(text) << "just text\n";
    struct Case {
        std::string path;
        std::string says;
    };
    const Case cases[] = {
        {Probe("no_entry"), "does not export DllMain, so it is not a host plug-in module"},
        {testing::TempDir() + "/no-such-module.dlv", "cannot load plug-in "},
        {text, "cannot load plug-in " + text},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Plugin::Load(c.path, &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_TRUE(tarnhost::AssertReports().empty()) << "no entry was run";
    std::remove(text.c_str());
}

TEST_F(LoaderTest, HandlesOfNoLoadedModuleHaveNoFile) {
    EXPECT_EQ(tarnhost::ModuleFilePath(nullptr), "");
    int notAModule = 0;
    EXPECT_EQ(tarnhost::ModuleFilePath(reinterpret_cast<HINSTANCE>(&notAModule)), "");
}

// Hosts load and unload modules from several threads; entries must never overlap.
TEST_F(LoaderTest, LoadsAndUnloadsFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // Tarnwick refuses a second concurrent load by design; only one thread uses it.
                auto plugin = t == 0 ? LoadPlugin() : Plugin::Load(Probe("ok"));
                if (plugin == nullptr || plugin->Classes().empty()) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace tarnwick_test
