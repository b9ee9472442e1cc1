// Every way an effect pass can be cut short from outside the plug-in: its allocation failing, a
// row read or write failing at the first, a middle and the last row, a stop at every row. Each
// must end quietly with exactly the rows before the fault keyed, the faulty row and those after
// it untouched, and the row buffer freed again.
#include <gtest/gtest.h>

#include <string>

#include "CallocFaults.h"
#include "EffectFixture.h"
#include "EffectOracle.h"
#include "TestBitmaps.h"
#include "tarnhost/EffectRender.h"

namespace tarnwick_test {
namespace {

constexpr int kW = 6, kH = 5;

enum class Fault { None, Read, Write, Stop };

struct Case {
    Fault fault;
    int row;
    std::string Name() const {
        static const char* const names[] = {"no fault", "read fails", "write fails", "stop"};
        return std::string(names[static_cast<int>(fault)]) + " at row " + std::to_string(row);
    }
};

class EffectFaultsTest : public EffectFixture {
protected:
    void Fresh() {
        effect = MustMakeEffect();
        ASSERT_NE(effect, nullptr);
        // Key blue within 2 steps; the pixels alternate a match, a near miss and a far one.
        bitmap = MakeBitmap(kW, kH, [](int x, int y) {
            switch ((x + 2 * y) % 3) {
            case 0: return BMM_Color_64{0, 0x100, 0xFF00, WORD(0x1111 * (y + 1))};
            case 1: return BMM_Color_64{0x200, 0, 0xFE00, 0x4444};
            default: return BMM_Color_64{WORD(x * 999), WORD(y * 777), 0x1234, 0x7777};
            }
        });
        before = PixelsOf(*bitmap);
    }

    std::vector<BMM_Color_64> KeyedUpTo(int rows) const {
        auto want = before;
        for (std::size_t i = 0; i < static_cast<std::size_t>(kW) * rows; ++i)
            want[i].a = OracleAlpha(before[i], EffectParams{});
        return want;
    }

    EffectPtr effect;
    std::unique_ptr<Bitmap> bitmap;
    std::vector<BMM_Color_64> before;
};

TEST_F(EffectFaultsTest, EveryRowFaultKeepsExactlyTheRowsBeforeIt) {
    std::vector<Case> cases{{Fault::None, kH}};
    for (int row : {0, kH / 2, kH - 1}) {
        cases.push_back({Fault::Read, row});
        cases.push_back({Fault::Write, row});
    }
    for (int row = 0; row < kH; ++row) cases.push_back({Fault::Stop, row});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name());
        Fresh();
        if (HasFatalFailure()) return;
        tarnhost::BitmapFaults faults;
        if (c.fault == Fault::Read) faults.rowReadsFailFrom = c.row;
        if (c.fault == Fault::Write) faults.rowWritesFailFrom = c.row;
        tarnhost::SetFaults(*bitmap, faults);
        tarnhost::RecordingAbortCallback cb;
        if (c.fault == Fault::Stop) cb.StopAtCheck(c.row);

        CallocWatch watch;
        effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
        watch.Stop();

        EXPECT_EQ(PixelsOf(*bitmap), KeyedUpTo(c.row));
        const int checked = c.fault == Fault::None ? kH : c.row + 1;
        EXPECT_EQ(cb.ProgressReports().size(), static_cast<std::size_t>(checked));
        EXPECT_EQ(cb.Checks(), checked);
        const auto calls = tarnhost::Calls(*bitmap);
        EXPECT_EQ(calls.rowReads, static_cast<std::uint64_t>(c.fault == Fault::Stop ? c.row : checked));
        const bool rowWritten = c.fault == Fault::None || c.fault == Fault::Write;
        EXPECT_EQ(calls.rowWrites, static_cast<std::uint64_t>(rowWritten ? checked : c.row));
        EXPECT_EQ(watch.Calls(), 1) << "one row buffer per pass";
        EXPECT_EQ(watch.LiveBlocks(), 0);
    }
}

// The pass's only allocation failing: nothing reported, read or written; the working values
// still hold the frame's (clamped) parameters; the next pass with memory keys the frame.
TEST_F(EffectFaultsTest, AFailingAllocationEndsThePassBeforeTheTitle) {
    Fresh();
    if (HasFatalFailure()) return;
    IParamBlock* block = BlockOf(*effect);
    ASSERT_EQ(block->SetValue(kRed, 0, 300), TRUE);
    tarnhost::RecordingAbortCallback cb;
    {
        CallocWatch watch(0);
        effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
        watch.Stop();
        EXPECT_TRUE(watch.Failed());
        EXPECT_EQ(watch.Calls(), 1);
        EXPECT_EQ(watch.LiveBlocks(), 0);
    }
    EXPECT_TRUE(cb.Events().empty());
    EXPECT_EQ(PixelsOf(*bitmap), before);
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowReads, 0u);
    EXPECT_EQ(tarnhost::Calls(*bitmap).rowWrites, 0u);

    ASSERT_EQ(block->SetValue(kRed, 0, 2), TRUE);
    effect->ApplyEffect(0, bitmap.get(), nullptr, &cb);
    EXPECT_EQ(PixelsOf(*bitmap), KeyedUpTo(kH));
}

}  // namespace
}  // namespace tarnwick_test
