// What plug-ins report besides their results: assert1 and the save-required flag.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Assert.h"
#include "CustomControls.h"
#include "tarnhost/Reports.h"

namespace tarnwick_test {
namespace {

using tarnhost::AssertReport;

// The report log is shared by the whole process, so each test clears it first; otherwise reports
// left by an earlier test would be compared too.
TEST(ReportsTest, AssertRecordsLineAndFileInOrderUntilCleared) {
    tarnhost::ClearAssertReports();
    assert1(42, "TarnEffect.cpp");
    // A null file name is recorded as an empty string, and a negative line number is kept as
    // given.
    assert1(-7, nullptr);
    EXPECT_EQ(tarnhost::AssertReports(),
              (std::vector<AssertReport>{{42, "TarnEffect.cpp"}, {-7, ""}}));
    tarnhost::ClearAssertReports();
    EXPECT_TRUE(tarnhost::AssertReports().empty());
}

TEST(ReportsTest, AssertHandlerSeesEachReport) {
    tarnhost::ClearAssertReports();
    std::vector<AssertReport> seen;
    tarnhost::SetAssertHandler([&](const AssertReport& r) { seen.push_back(r); });
    assert1(1, "a.cpp");
    // The handler captures the local `seen` by reference, so it is removed before the test ends.
    // The assert after it reaches only the log, which leaves one handled report and two logged
    // ones.
    tarnhost::SetAssertHandler(nullptr);
    assert1(2, "b.cpp");
    EXPECT_EQ(seen, (std::vector<AssertReport>{{1, "a.cpp"}}));
    EXPECT_EQ(tarnhost::AssertReports().size(), 2u);
}

TEST(ReportsTest, AssertsFromManyThreadsAreAllKept) {
    tarnhost::ClearAssertReports();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // The line number encodes the thread and its sequence: 3007 is the eighth report of
            // thread 3.
            for (int i = 0; i < 500; ++i) assert1(t * 1000 + i, "threads.cpp");
        });
    for (auto& t : threads) t.join();
    const auto reports = tarnhost::AssertReports();
    ASSERT_EQ(reports.size(), 8u * 500u);
    // Each thread's reports keep their own order.
    std::vector<int> last(8, -1);
    // Reports of different threads may interleave freely. Starting `last` at -1 lets remainder 0
    // pass, and the strict comparison rejects duplicates.
    for (const auto& r : reports) {
        const int t = r.line / 1000;
        EXPECT_GT(r.line % 1000, last[t]);
        last[t] = r.line % 1000;
    }
}

TEST(ReportsTest, SaveRequiredFlagIsRecordedAndResettable) {
    tarnhost::ResetSaveRequired();
    EXPECT_FALSE(tarnhost::SaveRequired());
    SetSaveRequiredFlag(TRUE);
    EXPECT_TRUE(tarnhost::SaveRequired());
    SetSaveRequiredFlag();  // the default is TRUE too
    EXPECT_TRUE(tarnhost::SaveRequired());
    SetSaveRequiredFlag(FALSE);
    EXPECT_FALSE(tarnhost::SaveRequired());
    SetSaveRequiredFlag(TRUE);
    tarnhost::ResetSaveRequired();
    EXPECT_FALSE(tarnhost::SaveRequired());
}

}  // namespace
}  // namespace tarnwick_test
