// The module entry's attach and detach rules, the custom controls it registers once per load,
// and what a load does to the module's static descriptors.
#include <gtest/gtest.h>

#include <filesystem>

#include "CustomControls.h"
#include "PluginFixture.h"
#include "tarnhost/Descriptors.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Windows.h"

namespace tarnwick_test {
namespace {

using tarnhost::DescriptorEvent;

TEST(ModuleEntryTest, LoadRegistersCustomControlsOnceWithTheModuleHandle) {
    const auto before = tarnhost::InitCustomControlsCount();
    std::string error;
    auto plugin = LoadPlugin(&error);
    ASSERT_NE(plugin, nullptr) << error;
    EXPECT_EQ(tarnhost::InitCustomControlsCount(), before + 1);
    EXPECT_EQ(tarnhost::LastInitCustomControlsModule(), plugin->Handle());
    EXPECT_TRUE(tarnhost::IsWindowClassRegistered(COLORSWATCH_CLASS));
    EXPECT_TRUE(tarnhost::IsWindowClassRegistered(CUSTEDIT_CLASS));
    EXPECT_TRUE(tarnhost::IsWindowClassRegistered(SPINNER_CLASS));
}

// However often the entry is run within one load, the controls are registered only by the
// first attach: a second attach is refused outright, and an attach after a detach finds the
// once-flag already set.
TEST(ModuleEntryTest, RepeatedAttachesWithinOneLoadNeverRegisterControlsAgain) {
    auto plugin = LoadPlugin();
    ASSERT_NE(plugin, nullptr);
    const auto entry = plugin->Exports().entry;
    HINSTANCE h = plugin->Handle();
    const auto count = tarnhost::InitCustomControlsCount();

    struct Step {
        DWORD reason;
        BOOL answer;
    };
    const Step steps[] = {
        {DLL_PROCESS_ATTACH, FALSE},  // still attached
        {DLL_THREAD_ATTACH, TRUE},  {DLL_THREAD_DETACH, TRUE},
        {DLL_PROCESS_DETACH, TRUE}, {DLL_PROCESS_ATTACH, TRUE},  // once-flag already set
        {DLL_PROCESS_ATTACH, FALSE},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(entry(h, s.reason, nullptr), s.answer) << "reason " << s.reason;
        EXPECT_EQ(tarnhost::InitCustomControlsCount(), count) << "reason " << s.reason;
    }
}

// A refused attach (the module handle is still set) must not disturb the first load.
TEST(ModuleEntryTest, SecondLoadWhileLoadedIsRefusedAndLeavesTheFirstIntact) {
    auto first = LoadPlugin();
    ASSERT_NE(first, nullptr);
    ClassDesc* filterDesc = first->Classes().at(0);
    const auto count = tarnhost::InitCustomControlsCount();
    tarnhost::ClearDescriptorEvents();

    std::string error;
    auto second = LoadPlugin(&error);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error.find("refused to attach"), std::string::npos) << error;
    EXPECT_NE(error.find(PluginPath()), std::string::npos) << error;
    EXPECT_EQ(tarnhost::InitCustomControlsCount(), count);
    // Still mapped: the descriptors were neither rebuilt nor torn down, and still answer.
    EXPECT_TRUE(tarnhost::DescriptorEvents().empty());
    EXPECT_STREQ(filterDesc->ClassName(), "Tarnwick");
    EXPECT_EQ(tarnhost::ModuleFilePath(first->Handle()), first->Path());
    // And the first load's module handle is still set: another attach is still refused.
    EXPECT_EQ(first->Exports().entry(first->Handle(), DLL_PROCESS_ATTACH, nullptr), FALSE);
}

// Static descriptors are built when the module is opened, filter first, and torn down when
// it is closed, effect first. A reload starts from scratch (the once-flag too).
TEST(ModuleEntryTest, DescriptorsAreBuiltAtLoadAndTornDownInReverseAtUnload) {
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        tarnhost::ClearDescriptorEvents();
        const auto count = tarnhost::InitCustomControlsCount();
        auto plugin = LoadPlugin();
        ASSERT_NE(plugin, nullptr);
        const void* filter = plugin->Classes().at(0);
        const void* effect = plugin->Classes().at(1);
        EXPECT_EQ(tarnhost::InitCustomControlsCount(), count + 1);
        EXPECT_EQ(tarnhost::DescriptorEvents(),
                  (std::vector<DescriptorEvent>{{DescriptorEvent::Constructed, filter},
                                                {DescriptorEvent::Constructed, effect}}));
        plugin.reset();
        EXPECT_EQ(tarnhost::DescriptorEvents(),
                  (std::vector<DescriptorEvent>{{DescriptorEvent::Constructed, filter},
                                                {DescriptorEvent::Constructed, effect},
                                                {DescriptorEvent::Destroyed, effect},
                                                {DescriptorEvent::Destroyed, filter}}));
    }
}

TEST(ModuleEntryTest, HandleNamesTheModuleFileWhileLoaded) {
    auto plugin = LoadPlugin();
    ASSERT_NE(plugin, nullptr);
    HINSTANCE h = plugin->Handle();
    const std::string path = tarnhost::ModuleFilePath(h);
    EXPECT_FALSE(path.empty());
    EXPECT_EQ(path, plugin->Path());
    // The file this suite was built to load (Tarnwick.dlv, or another build of it), absolute.
    EXPECT_EQ(std::filesystem::path(path), std::filesystem::absolute(PluginPath()).lexically_normal());
    plugin.reset();
    EXPECT_EQ(tarnhost::ModuleFilePath(h), "");
}

}  // namespace
}  // namespace tarnwick_test
