// The command-line host's own side of the plug-in, driven against the built module: the
// Control dialog's controls it sets by id are where the module's template puts them, and a pass
// that stops short of its last row (a row write refused) is told from a finished one although
// the pass answers the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>

#include "outputs/SafeOutput.h"
#include "pipeline/FrameRun.h"
#include "plugin_host/FilterControls.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/EffectRender.h"
#include "tarnhost/Resources.h"
#include "tarnhost/Scenes.h"
#include "tarnhost/Time.h"

namespace tarnwick_engine {
namespace {

std::unique_ptr<tarnhost::Plugin> Load() {
    std::string error;
    auto plugin = LoadTarnwick(TARNWICK_PLUGIN_PATH, &error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// Class names are compared without regard to case, as the window system registers them.
bool SameClass(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

const tarnhost::DialogItemTemplate* ItemWithText(const tarnhost::DialogTemplate& t, const std::string& text) {
    for (const auto& item : t.items)
        if (item.text == text) return &item;
    return nullptr;
}

// The item of `className` on the same row as `label`, to its right.
const tarnhost::DialogItemTemplate* BesideOf(const tarnhost::DialogTemplate& t, const tarnhost::DialogItemTemplate& label,
                                             const std::string& className) {
    const tarnhost::DialogItemTemplate* found = nullptr;
    for (const auto& item : t.items)
        if (SameClass(item.className, className) && item.x > label.x && std::abs(item.y - label.y) <= 2) {
            EXPECT_EQ(found, nullptr) << "two " << className << " beside \"" << label.text << "\"";
            found = &item;
        }
    return found;
}

TEST(ControlDialogIds, AreTheTemplatesSwatchAndSpinnersOfEachChannel) {
    auto plugin = Load();
    ASSERT_TRUE(plugin);
    std::string error;
    const auto t = tarnhost::LoadDialogTemplate(plugin->Handle(), MAKEINTRESOURCEA(kFilterControlDialog), &error);
    ASSERT_TRUE(t) << error;
    int swatches = 0;
    for (const auto& item : t->items)
        if (SameClass(item.className, "ColorSwatch")) {
            ++swatches;
            EXPECT_EQ(item.id, kKeySwatchControl);
        }
    EXPECT_EQ(swatches, 1);
    const struct {
        const char* label;
        int spinner;
    } channels[] = {{"Red: ", kRedSpinnerControl}, {"Green: ", kGreenSpinnerControl}, {"Blue: ", kBlueSpinnerControl}};
    for (const auto& c : channels) {
        SCOPED_TRACE(c.label);
        const auto* label = ItemWithText(*t, c.label);
        ASSERT_NE(label, nullptr);
        const auto* spinner = BesideOf(*t, *label, "SpinnerControl");
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->id, c.spinner);
        EXPECT_NE(BesideOf(*t, *label, "CustEdit"), nullptr);
    }
}

std::unique_ptr<Bitmap> Frame(std::optional<int> writesFailFrom) {
    auto bm = tarnhost::CreateBitmap(5, 3);
    if (writesFailFrom) tarnhost::SetFaults(*bm, {std::nullopt, writesFailFrom, false});
    return bm;
}

// Rows the bitmap refuses from `failFrom` on: the filter's pass still answers TRUE and still
// announces every row, but the frame is failed.
TEST(PassEnd, AFilterPassWhoseLastRowWriteFailedIsAFailedFrame) {
    auto plugin = Load();
    ASSERT_TRUE(plugin);
    for (std::optional<int> failFrom : {std::optional<int>{}, std::optional<int>{2}, std::optional<int>{0}}) {
        SCOPED_TRACE(failFrom ? *failFrom : -1);
        auto bm = Frame(failFrom);
        FilterPtr filter = NewFilter(*plugin);
        ASSERT_TRUE(filter);
        filter->SetSource(bm.get());
        FilterHostWindow window;
        PassMonitor monitor(nullptr, 0, *bm);
        window.Attach(&monitor);
        EXPECT_EQ(filter->RunPass(window.Handle()), TRUE);
        window.Attach(nullptr);
        const auto early = PassEndedEarly(monitor, "the filter");
        if (!failFrom) {
            EXPECT_FALSE(early);
        } else {
            ASSERT_TRUE(early);
            EXPECT_EQ(early->kind, FrameOutcome::Failed);
            EXPECT_EQ(early->error,
                      "the filter stopped after " + std::to_string(*failFrom) + " of 3 rows; nothing was written");
        }
    }
}

TEST(PassEnd, AnEffectPassWhoseLastRowWriteFailedIsAFailedFrame) {
    auto plugin = Load();
    ASSERT_TRUE(plugin);
    ClassDesc* desc = EffectClass(*plugin);
    ASSERT_NE(desc, nullptr);
    for (std::optional<int> failFrom : {std::optional<int>{}, std::optional<int>{2}}) {
        auto scene = tarnhost::SceneWithEffect(*desc);
        ASSERT_TRUE(scene);
        auto bm = Frame(failFrom);
        PassMonitor monitor(nullptr, 0, *bm);
        EffectAbort abort(monitor);
        RenderGlobalContext context{5, 3, tarnhost::FrameTime(0)};
        scene->At(0)->ApplyEffect(tarnhost::FrameTime(0), bm.get(), &context, &abort);
        const auto early = PassEndedEarly(monitor, "the effect");
        EXPECT_EQ(early.has_value(), failFrom.has_value());
        if (early) {
            EXPECT_EQ(early->error, "the effect stopped after 2 of 3 rows; nothing was written");
        }
    }
}

// A frame whose work throws (out of memory, say) fails alone, naming its input: the others are
// done, and the temporary file it had started is gone.
TEST(RunFramesTest, AFrameThatThrowsFailsAloneAndLeavesNoTemporaryFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("tarnwick-host-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<FrameFiles> frames(5);
    for (int i = 0; i < 5; ++i) {
        frames[i].frame = i;
        frames[i].inputs = {"plate." + std::to_string(i) + ".png"};
        frames[i].output = (dir / ("out." + std::to_string(i) + ".png")).string();
    }
    for (int jobs : {1, 3}) {
        const RunTotals totals = RunFrames(frames, jobs, true, [](const FrameFiles& f, Worker&) {
            OutputSet set;
            const std::string temp = set.Add(f.output);
            std::ofstream(temp) << "part of a frame";
            if (f.frame == 2) throw std::bad_alloc();
            FrameOutcome done;
            done.pixels = 1;
            return done;
        });
        EXPECT_EQ(totals.done, 4u) << jobs;
        EXPECT_EQ(totals.failed, 1u) << jobs;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << jobs;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnwick_engine
