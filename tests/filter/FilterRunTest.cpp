// How a pass runs: the progress and abort messages the host window receives, stop requests,
// and every way a pass ends early without a word, keeping the rows it already wrote.
#include <gtest/gtest.h>

#include "FilterFixture.h"
#include "KeyOracle.h"

namespace tarnwick_test {
namespace {

using Progress = std::vector<std::pair<WPARAM, LPARAM>>;

// Key pure red; a row of the test images alternates red (matches) and blue (does not).
const Config kRed{};
const BMM_Color_64 kRedPx{0xFF00, 0, 0, 0x5151};
const BMM_Color_64 kBluePx{0, 0, 0xFF00, 0x5151};
const BMM_Color_64 kGreenPx{0, 0xFF00, 0, 0x4242};

std::unique_ptr<Bitmap> Striped(int width, int height) {
    return MakeBitmap(width, height, [](int x, int) { return x % 2 == 0 ? kRedPx : kBluePx; });
}

class FilterRunTest : public FilterFixture {
protected:
    // Rows [0, rows) of `before` keyed, the rest as they were.
    static std::vector<BMM_Color_64> KeyedRows(const std::vector<BMM_Color_64>& before, int width,
                                               int rows) {
        auto want = before;
        const auto keyed = Keyed(before, kRed);
        std::copy_n(keyed.begin(), static_cast<std::size_t>(width) * rows, want.begin());
        return want;
    }
};

TEST_F(FilterRunTest, ProgressCarriesTheRowAndTheLastRowIndex) {
    struct Case {
        int height;
        Progress progress;
    };
    const Case cases[] = {
        {1, {{0, 0}}},
        {3, {{0, 2}, {1, 2}, {2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        RecordingHostWindow window;
        auto bitmap = Striped(4, c.height);
        filter->SetSource(bitmap.get());
        EXPECT_EQ(filter->RunPass(window.Handle()), TRUE);
        EXPECT_EQ(window.Progress(), c.progress);
    }
}

// Before each row: progress, then the abort query with wParam 0 and the address of a BOOL
// that is still 0.
TEST_F(FilterRunTest, EachRowIsAnnouncedThenQueriedForAStop) {
    auto bitmap = Striped(4, 3);
    ASSERT_EQ(Key(bitmap.get()), TRUE);
    const auto& m = host.Messages();
    ASSERT_EQ(m.size(), 6u);
    for (std::size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(m[2 * row].message, 1056u);
        EXPECT_EQ(m[2 * row].wParam, row);
        EXPECT_EQ(m[2 * row].lParam, 2);
        EXPECT_EQ(m[2 * row + 1].message, 1057u);
        EXPECT_EQ(m[2 * row + 1].wParam, 0u);
        EXPECT_NE(m[2 * row + 1].lParam, 0);
        EXPECT_EQ(m[2 * row + 1].abortFlagOnArrival, FALSE);
        EXPECT_EQ(m[2 * row + 1].lParam, m[1].lParam) << "one BOOL for the whole pass";
    }
}

// The pass ignores what the window procedure answers; only the BOOL can stop it.
TEST_F(FilterRunTest, AnswersOfTheHostWindowAreIgnored) {
    for (LRESULT answer : {LRESULT{1}, LRESULT{-1}}) {
        RecordingHostWindow window;
        window.AnswerWith(answer);
        auto bitmap = Striped(4, 3);
        const auto before = PixelsOf(*bitmap);
        filter->SetSource(bitmap.get());
        EXPECT_EQ(filter->RunPass(window.Handle()), TRUE);
        EXPECT_EQ(PixelsOf(*bitmap), Keyed(before, kRed)) << answer;
        EXPECT_EQ(window.Progress().size(), 3u) << answer;
    }
}

TEST_F(FilterRunTest, StopOnTheFirstQueryLeavesTheImageUntouched) {
    for (bool composite : {false, true}) {
        SCOPED_TRACE(composite ? "compositor" : "filter");
        RecordingHostWindow window;
        window.StopAtQuery(0);
        auto source = Striped(5, 4);
        auto foreground = SolidBitmap(5, 4, kGreenPx);
        const auto before = PixelsOf(*source);
        filter->SetSource(source.get());
        filter->SetForeground(composite ? foreground.get() : nullptr);
        EXPECT_EQ(filter->RunPass(window.Handle()), TRUE);
        EXPECT_EQ(PixelsOf(*source), before);
        EXPECT_EQ(window.Progress(), (Progress{{0, 3}}));
        EXPECT_EQ(window.AbortQueries(), 1);
        EXPECT_EQ(tarnhost::Calls(*source).rowReads, 0u);
        EXPECT_EQ(tarnhost::Calls(*source).rowWrites, 0u);
    }
}

// Any nonzero BOOL is a stop request, not only TRUE.
TEST_F(FilterRunTest, StopLaterKeepsTheRowsAlreadyWritten) {
    host.StopAtQuery(2, -1);
    auto bitmap = Striped(6, 5);
    const auto before = PixelsOf(*bitmap);
    ASSERT_EQ(Key(bitmap.get()), TRUE);
    EXPECT_EQ(PixelsOf(*bitmap), KeyedRows(before, 6, 2));
    EXPECT_EQ(host.Progress(), (Progress{{0, 4}, {1, 4}, {2, 4}}));
}

// Passes that end before the first row: the host window hears nothing, the image is as it was.
TEST_F(FilterRunTest, NothingToDoMeansNoMessages) {
    EXPECT_EQ(Key(nullptr), TRUE) << "no source";
    EXPECT_EQ(Composite(nullptr, Striped(2, 2).get()), TRUE) << "foreground but no source";

    auto noStorage = tarnhost::CreateBitmapWithoutStorage();
    EXPECT_EQ(Key(noStorage.get()), TRUE);
    auto foreground = Striped(2, 2);
    EXPECT_EQ(Composite(noStorage.get(), foreground.get()), TRUE);

    for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        auto empty = MakeBitmap(w, h);
        EXPECT_EQ(Key(empty.get()), TRUE);
        EXPECT_EQ(tarnhost::Calls(*empty).rowWrites, 0u);
    }
    EXPECT_TRUE(host.Messages().empty());
}

// The probe reads pixel (0, 0) of the foreground when there is one, else of the source; when it
// fails the pass does nothing, even if the other bitmap is perfectly readable.
TEST_F(FilterRunTest, FailedProbeReadEndsThePassBeforeTheFirstRow) {
    struct Case {
        const char* name;
        bool composite;
        bool sourceProbeFails;
        bool foregroundProbeFails;
        bool runs;
    };
    const Case cases[] = {
        {"filter, source probe fails", false, true, false, false},
        {"compositor, foreground probe fails", true, false, true, false},
        {"compositor, only the source's pixel read fails", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHostWindow window;
        auto source = Striped(3, 2);
        auto foreground = SolidBitmap(3, 2, kGreenPx);
        tarnhost::SetFaults(*source, {.pixelReadFails = c.sourceProbeFails});
        tarnhost::SetFaults(*foreground, {.pixelReadFails = c.foregroundProbeFails});
        const auto before = PixelsOf(*source);
        filter->SetSource(source.get());
        filter->SetForeground(c.composite ? foreground.get() : nullptr);
        EXPECT_EQ(filter->RunPass(window.Handle()), TRUE);
        if (c.runs) {
            EXPECT_EQ(PixelsOf(*source), PixelsOf(*foreground));
            EXPECT_EQ(window.Progress().size(), 2u);
        } else {
            EXPECT_EQ(PixelsOf(*source), before);
            EXPECT_TRUE(window.Messages().empty());
            EXPECT_EQ(tarnhost::Calls(*source).rowReads, 0u);
        }
    }
}

// A row read or write failing from row k: rows before k are done and stay done, row k and
// below are untouched, and the pass answers TRUE without telling anyone.
TEST_F(FilterRunTest, FailedRowAccessEndsThePassKeepingEarlierRows) {
    enum Which { SourceRead, ForegroundRead, SourceWrite };
    struct Case {
        const char* name;
        Which which;
        int failFrom;
    };
    const Case cases[] = {
        {"source read fails from row 2", SourceRead, 2},
        {"source read fails from row 0", SourceRead, 0},
        {"foreground read fails from row 3", ForegroundRead, 3},
        {"source write fails from row 1", SourceWrite, 1},
        {"source write fails on the last row", SourceWrite, 4},
    };
    constexpr int kW = 4, kH = 5;
    for (const Case& c : cases) {
        for (bool composite : {false, true}) {
            if (c.which == ForegroundRead && !composite) continue;
            SCOPED_TRACE(testing::Message() << c.name << (composite ? ", compositor" : ", filter"));
            RecordingHostWindow window;
            auto source = Striped(kW, kH);
            auto foreground = MakeBitmap(kW, kH, [](int x, int y) {
                return x == y ? kRedPx : BMM_Color_64{WORD(x), WORD(y), 7, 0x0F0F};
            });
            tarnhost::BitmapFaults faults;
            if (c.which == SourceRead) faults.rowReadsFailFrom = c.failFrom;
            if (c.which == SourceWrite) faults.rowWritesFailFrom = c.failFrom;
            tarnhost::SetFaults(*source, faults);
            if (c.which == ForegroundRead)
                tarnhost::SetFaults(*foreground, {.rowReadsFailFrom = c.failFrom});

            const auto before = PixelsOf(*source);
            const auto done = composite ? Composited(before, PixelsOf(*foreground), kRed)
                                        : Keyed(before, kRed);
            filter->SetSource(source.get());
            filter->SetForeground(composite ? foreground.get() : nullptr);
            EXPECT_EQ(filter->RunPass(window.Handle()), TRUE);

            auto want = before;
            std::copy_n(done.begin(), kW * c.failFrom, want.begin());
            EXPECT_EQ(PixelsOf(*source), want);
            // The failing row was still announced; nothing after it.
            EXPECT_EQ(window.Progress().size(), static_cast<std::size_t>(c.failFrom + 1));
        }
    }
}

// The foreground is read with the source's width and height; a smaller one cannot supply the
// rows, so the pass ends at the first row it lacks instead of reading past it.
TEST_F(FilterRunTest, SmallerForegroundEndsThePassQuietly) {
    struct Case {
        const char* name;
        int fgWidth, fgHeight;
        int rowsDone;
    };
    const Case cases[] = {
        {"narrower", 3, 4, 0},
        {"shorter", 4, 2, 2},
        {"both", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = Striped(4, 4);
        auto foreground = SolidBitmap(c.fgWidth, c.fgHeight, kGreenPx);
        const auto before = PixelsOf(*source);
        EXPECT_EQ(Composite(source.get(), foreground.get()), TRUE);
        auto want = before;
        std::fill_n(want.begin(), 4 * c.rowsDone, kGreenPx);
        EXPECT_EQ(PixelsOf(*source), want);
    }
}

// Use and size are settled when the pass starts, whatever the host does from its window
// procedure while it runs.
TEST_F(FilterRunTest, UseIsSettledWhenThePassStarts) {
    auto source = Striped(4, 3);
    auto foreground = SolidBitmap(4, 3, kGreenPx);
    host.OnMessage([&](const FilterMessage& m) {
        if (m.message == FLT_PROGRESS && m.wParam == 0) filter->SetForeground(nullptr);
    });
    EXPECT_EQ(Composite(source.get(), foreground.get()), TRUE);
    EXPECT_EQ(PixelsOf(*source), PixelsOf(*foreground));
}

// A pass reads the block, never writes it, and can run again.
TEST_F(FilterRunTest, PassesRepeatWithTheSameSettings) {
    const Config c{100, 0x1000, 0x2000, 0x3000, 0x4444, 100, 200, 300};
    Configure(c);
    for (int run = 0; run < 2; ++run) {
        auto bitmap = Striped(3, 3);
        const auto before = PixelsOf(*bitmap);
        ASSERT_EQ(Key(bitmap.get()), TRUE);
        EXPECT_EQ(PixelsOf(*bitmap), Keyed(before, c));
    }
    ConfigBlock after{};
    ASSERT_EQ(filter->WriteConfig(after.data()), TRUE);
    EXPECT_EQ(after, Pack(c));
}

}  // namespace
}  // namespace tarnwick_test
