// Stages around the plug-in's pass (pipeline/FrameStage.h), driven with the built module's
// filter: what each stage sees, in which order, and how a stage's error ends a frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pipeline/FrameStage.h"
#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {
namespace {

constexpr BMM_Color_64 kBlue{0, 0, 0xFFFF, 0xFFFF};
constexpr BMM_Color_64 kGrey{0x7000, 0x7000, 0x7000, 0xFFFF};

// A stage that records what it was shown and may paint or fail.
class Probe : public FrameStage {
public:
    Probe(Place place, StageNeeds needs, std::vector<std::string>* order, std::string name)
        : place_(place), needs_(needs), order_(order), name_(std::move(name)) {}
    Place Where() const override { return place_; }
    StageNeeds Needs() const override { return needs_; }
    std::string Run(StageFrame& f) override {
        order_->push_back(name_);
        imageAlpha = tarnhost::Pixels(f.image)[0].a;
        sawSource = f.source != nullptr;
        if (f.source) sourceAlpha = tarnhost::Pixels(*f.source)[0].a;
        if (paint) tarnhost::Pixels(f.image)[1] = *paint;
        return error;
    }
    std::optional<BMM_Color_64> paint;  // pixel 1 is set to this
    std::string error;
    WORD imageAlpha = 0, sourceAlpha = 0;
    bool sawSource = false;

private:
    Place place_;
    StageNeeds needs_;
    std::vector<std::string>* order_;
    std::string name_;
};

class FrameStages : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = LoadTarnwick(TARNWICK_PLUGIN_PATH, &error);
        ASSERT_TRUE(plugin_) << error;
        FilterKeySettings settings;
        settings.key = Rgb8{0, 0, 255};
        settings.threshold = Rgb8{10, 10, 10};
        block_ = BuildFilterBlock(*plugin_, settings, &error);
        ASSERT_TRUE(block_) << error;
        // Pixel 0 is the key colour, pixel 1 grey.
        bitmap_ = tarnhost::CreateBitmap(2, 1);
        tarnhost::Pixels(*bitmap_)[0] = kBlue;
        tarnhost::Pixels(*bitmap_)[1] = kGrey;
    }
    // The filter's pass on the bitmap, as a run makes it.
    FrameOutcome Run(const tarnwick_engine::FrameStages& stages) {
        return RunPassWithStages(stages, 7, *bitmap_, nullptr, [&] {
            ++passes;
            FilterPtr filter = NewFilter(*plugin_);
            if (!filter || !filter->ReadConfig(block_->data())) return FrameOutcome::Fail("no filter");
            filter->SetSource(bitmap_.get());
            FilterHostWindow window;
            filter->RunPass(window.Handle());
            return FrameOutcome{};
        });
    }
    BMM_Color_64 Pixel(int i) const { return tarnhost::Pixels(*bitmap_)[i]; }

    std::unique_ptr<tarnhost::Plugin> plugin_;
    std::optional<FilterBlock> block_;
    std::unique_ptr<Bitmap> bitmap_;
    int passes = 0;
    std::vector<std::string> order;
};

// A stage before the pass changes what the pass keys; one after it sees the result, and the
// source as it was before the pass when it asks for it.
TEST_F(FrameStages, SeeTheSourceBeforeThePassAndTheResultAfterIt) {
    auto before = std::make_shared<Probe>(FrameStage::Place::BeforePass, StageNeeds{}, &order, "before");
    before->paint = kBlue;  // the grey pixel becomes the key colour
    StageNeeds withSource;
    withSource.area = StageNeeds::Area::WholeFrame;
    withSource.source = true;
    auto after = std::make_shared<Probe>(FrameStage::Place::AfterPass, withSource, &order, "after");
    auto plain = std::make_shared<Probe>(FrameStage::Place::AfterPass, StageNeeds{}, &order, "plain");
    const FrameOutcome o = Run({after, before, plain});
    ASSERT_EQ(o.kind, FrameOutcome::Done) << o.error;
    EXPECT_EQ(order, (std::vector<std::string>{"before", "after", "plain"})) << "before the pass first, then in order";
    EXPECT_EQ(before->imageAlpha, 0xFFFF) << "before the pass: the source";
    EXPECT_EQ(after->imageAlpha, 0) << "after the pass: the keyed result";
    EXPECT_TRUE(after->sawSource);
    EXPECT_EQ(after->sourceAlpha, 0xFFFF) << "the source as it was before the pass keyed it in place";
    EXPECT_FALSE(plain->sawSource) << "no copy for a stage that did not ask";
    EXPECT_EQ(Pixel(1).a, 0) << "the pixel the stage before painted was keyed";
}

// A stage that remakes the matte after the pass: it is given the source's own alpha (and no copy
// of the whole frame) when it asks for it, and the outcome whose keyed count it brings up to date.
class Rematte : public FrameStage {
public:
    Place Where() const override { return Place::AfterPass; }
    StageNeeds Needs() const override {
        StageNeeds n;
        n.sourceAlpha = true;
        return n;
    }
    std::string Run(StageFrame& f) override {
        if (!f.sourceAlpha || !f.outcome || f.source) return "not shown what it asked for";
        alpha = *f.sourceAlpha;
        BMM_Color_64* px = tarnhost::Pixels(f.image);
        for (std::size_t i = 0; i < alpha.size(); ++i) px[i].a = alpha[i];  // the input's own, kept
        f.outcome->keyed = 0;
        return {};
    }
    std::vector<WORD> alpha;
};

TEST_F(FrameStages, AStageAfterThePassKeepsTheSourcesAlphaAndRecountsTheKeyedPixels) {
    tarnhost::Pixels(*bitmap_)[1].a = 0x1234;
    auto rematte = std::make_shared<Rematte>();
    // The pass's own count, as a run makes it: the pixels the filter keyed.
    const FrameOutcome o = RunPassWithStages({rematte}, 7, *bitmap_, nullptr, [&] {
        FilterPtr filter = NewFilter(*plugin_);
        if (!filter || !filter->ReadConfig(block_->data())) return FrameOutcome::Fail("no filter");
        filter->SetSource(bitmap_.get());
        FilterHostWindow window;
        filter->RunPass(window.Handle());
        FrameOutcome done;
        done.pixels = 2;
        done.keyed = Pixel(0).a == 0 ? 1 : 0;
        return done;
    });
    ASSERT_EQ(o.kind, FrameOutcome::Done) << o.error;
    EXPECT_EQ(rematte->alpha, (std::vector<WORD>{0xFFFF, 0x1234})) << "the alpha before the pass keyed it";
    EXPECT_EQ(Pixel(0).a, 0xFFFF);
    EXPECT_EQ(o.pixels, 2u);
    EXPECT_EQ(o.keyed, 0u) << "the stage's count, not the pass's";
}

struct FailingCase {
    const char* name;
    FrameStage::Place failing;
    int passes;            // the pass runs only when nothing before it failed
    std::vector<std::string> order;
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class FailingStage : public FrameStages, public ::testing::WithParamInterface<FailingCase> {};

// A stage's error fails the frame with it, and no later stage runs.
TEST_P(FailingStage, EndsTheFrameWithItsError) {
    const FailingCase& c = GetParam();
    auto first = std::make_shared<Probe>(c.failing, StageNeeds{}, &order, "failing");
    first->error = "the stage ran out of patience";
    auto later = std::make_shared<Probe>(FrameStage::Place::AfterPass, StageNeeds{}, &order, "later");
    const FrameOutcome o = Run({first, later});
    EXPECT_EQ(o.kind, FrameOutcome::Failed);
    EXPECT_EQ(o.error, "the stage ran out of patience");
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(order, c.order);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, FailingStage,
    ::testing::Values(FailingCase{"before_the_pass", FrameStage::Place::BeforePass, 0, {"failing"}},
                      FailingCase{"after_the_pass", FrameStage::Place::AfterPass, 1, {"failing"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick_engine
