// Every way a filter pass can be cut short from outside the plug-in: each allocation it makes
// failing, a row read or write failing at the first, a middle and the last row, a stop at every
// row. Each must end quietly (TRUE, no further message) with exactly the rows before the fault
// written, the faulty row and those after it untouched, and every buffer the pass allocated
// freed again.
#include <gtest/gtest.h>

#include <string>

#include "CallocFaults.h"
#include "HostWindow.h"
#include "KeyOracle.h"
#include "PluginFixture.h"
#include "TestBitmaps.h"

namespace tarnwick_test {
namespace {

constexpr int kW = 7, kH = 5;
const Config kKey{};  // the defaults: pure red, thresholds 512
const BMM_Color_64 kRedPx{0xFF00, 0, 0, 0x5151};
const BMM_Color_64 kNearRedPx{0xFD01, 0x1FF, 0, 0x2222};

enum class Use { Filter, Compositor };
enum class Fault { None, SourceRead, ForegroundRead, SourceWrite, Stop };

struct Case {
    Use use;
    Fault fault;
    int row;  // the row the fault hits

    std::string Name() const {
        static const char* const faults[] = {"no fault", "source read fails", "foreground read fails",
                                             "source write fails", "stop"};
        return std::string(use == Use::Filter ? "filter, " : "compositor, ") +
               faults[static_cast<int>(fault)] + " at row " + std::to_string(row);
    }
};

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (Use use : {Use::Filter, Use::Compositor}) {
        cases.push_back({use, Fault::None, kH});
        for (int row : {0, kH / 2, kH - 1}) {
            cases.push_back({use, Fault::SourceRead, row});
            cases.push_back({use, Fault::SourceWrite, row});
            if (use == Use::Compositor) cases.push_back({use, Fault::ForegroundRead, row});
        }
        for (int row = 0; row < kH; ++row) cases.push_back({use, Fault::Stop, row});
    }
    return cases;
}

class FilterFaultsTest : public PluginFixture {
protected:
    // A new filter and new images, for each case.
    void Fresh() {
        filter = NewFilter();
        ASSERT_NE(filter, nullptr);
        // Every pixel kind the key tells apart: matching, near, far; distinct per place.
        source = MakeBitmap(kW, kH, [](int x, int y) {
            if ((x + y) % 3 == 0) return kRedPx;
            if ((x + y) % 3 == 1) return kNearRedPx;
            return BMM_Color_64{WORD(x * 1000), WORD(y * 900), 0x7000, WORD(x + y)};
        });
        foreground = MakeBitmap(kW, kH, [](int x, int y) {
            return (x * y) % 2 == 0 ? kRedPx : BMM_Color_64{WORD(x), 0x8000, WORD(y), 0xABCD};
        });
        before = PixelsOf(*source);
    }

    void Use(enum Use use) {
        filter->SetSource(source.get());
        filter->SetForeground(use == Use::Compositor ? foreground.get() : nullptr);
    }

    // The whole image as the pass would leave it, rows [0, rows) done and the rest as before.
    std::vector<BMM_Color_64> DoneUpTo(enum Use use, int rows) const {
        const auto done = use == Use::Compositor ? Composited(before, PixelsOf(*foreground), kKey)
                                                 : Keyed(before, kKey);
        auto want = before;
        std::copy_n(done.begin(), static_cast<std::size_t>(kW) * rows, want.begin());
        return want;
    }

    FilterPtr filter;
    std::unique_ptr<Bitmap> source, foreground;
    std::vector<BMM_Color_64> before;
};

TEST_F(FilterFaultsTest, EveryRowFaultKeepsExactlyTheRowsBeforeIt) {
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(c.Name());
        Fresh();
        if (HasFatalFailure()) return;
        RecordingHostWindow host;
        tarnhost::BitmapFaults faults;
        if (c.fault == Fault::SourceRead) faults.rowReadsFailFrom = c.row;
        if (c.fault == Fault::SourceWrite) faults.rowWritesFailFrom = c.row;
        tarnhost::SetFaults(*source, faults);
        if (c.fault == Fault::ForegroundRead)
            tarnhost::SetFaults(*foreground, {.rowReadsFailFrom = c.row});
        if (c.fault == Fault::Stop) host.StopAtQuery(c.row);
        Use(c.use);

        CallocWatch watch;
        EXPECT_EQ(filter->RunPass(host.Handle()), TRUE);
        watch.Stop();

        EXPECT_EQ(PixelsOf(*source), DoneUpTo(c.use, c.row));
        // Nothing is touched after the fault: no further reads, writes or messages.
        const int announced = c.fault == Fault::None ? kH : c.row + 1;
        EXPECT_EQ(host.Progress().size(), static_cast<std::size_t>(announced));
        const auto calls = tarnhost::Calls(*source);
        const int reads = c.fault == Fault::Stop ? c.row : announced;
        EXPECT_EQ(calls.rowReads, static_cast<std::uint64_t>(reads));
        const bool rowWritten = c.fault == Fault::None || c.fault == Fault::SourceWrite;
        EXPECT_EQ(calls.rowWrites, static_cast<std::uint64_t>(rowWritten ? announced : c.row));
        if (c.use == Use::Compositor) {
            const bool fgRead = c.fault == Fault::None || c.fault == Fault::ForegroundRead ||
                                c.fault == Fault::SourceWrite;
            EXPECT_EQ(tarnhost::Calls(*foreground).rowReads,
                      static_cast<std::uint64_t>(fgRead ? announced : c.row));
        }
        // One zeroed buffer per image the pass reads, and none left behind.
        EXPECT_EQ(watch.Calls(), c.use == Use::Compositor ? 2 : 1);
        EXPECT_EQ(watch.LiveBlocks(), 0);
    }
}

// Each allocation the pass makes, failing in turn: the pass answers TRUE at once, having sent
// nothing, read nothing, written nothing, and freed what it did get.
TEST_F(FilterFaultsTest, EachFailingAllocationEndsThePassBeforeTheFirstRow) {
    for (enum Use use : {Use::Filter, Use::Compositor}) {
        int allocations = 0;
        {
            Fresh();
            if (HasFatalFailure()) return;
            RecordingHostWindow host;
            Use(use);
            CallocWatch count;
            ASSERT_EQ(filter->RunPass(host.Handle()), TRUE);
            allocations = count.Calls();
        }
        ASSERT_EQ(allocations, use == Use::Compositor ? 2 : 1);
        for (int k = 0; k < allocations; ++k) {
            SCOPED_TRACE(testing::Message() << (use == Use::Filter ? "filter" : "compositor")
                                            << ", allocation " << k << " fails");
            Fresh();
            if (HasFatalFailure()) return;
            RecordingHostWindow host;
            Use(use);
            CallocWatch watch(k);
            EXPECT_EQ(filter->RunPass(host.Handle()), TRUE);
            watch.Stop();
            EXPECT_TRUE(watch.Failed());
            EXPECT_EQ(watch.Calls(), k + 1) << "no allocation after the one that failed";
            EXPECT_EQ(watch.LiveBlocks(), 0);
            EXPECT_EQ(PixelsOf(*source), before);
            EXPECT_TRUE(host.Messages().empty());
            EXPECT_EQ(tarnhost::Calls(*source).rowReads, 0u);
            EXPECT_EQ(tarnhost::Calls(*source).rowWrites, 0u);
        }
    }
}

}  // namespace
}  // namespace tarnwick_test
