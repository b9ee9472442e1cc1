// Texts a run prints for people and for the next command: the frames lists that paste into
// --frames, and the progress line's time, rate and time left.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "frames/FrameScan.h"
#include "notation/Notation.h"
#include "ProgressBar.h"

namespace tarnwick_engine {
namespace {

TEST(FrameListTextTest, IsShortAndNamesExactlyTheFrames) {
    struct Case {
        std::vector<long long> frames;
        const char* text;
    };
    for (const Case& c : {Case{{7}, "7"}, Case{{1, 2, 3}, "1-3"}, Case{{1, 2, 4}, "1-2,4"},
                          Case{{1, 3, 5, 7, 8}, "1-7x2,8"}, Case{{1, 3, 4, 5}, "1,3-5"}, Case{{10, 20}, "10,20"},
                          Case{{0, 99999999}, "0,99999999"}, Case{{}, ""}})
        EXPECT_EQ(FrameListText(c.frames), c.text);
    // Any set of frames comes back from --frames as itself.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::set<long long> frames;
        const int n = 1 + int(random() % 40);
        const long long spread = 1 + random() % 200;
        for (int i = 0; i < n; ++i) frames.insert(static_cast<long long>(random() % spread));
        const std::string text = FrameListText(std::vector<long long>(frames.begin(), frames.end()));
        const auto parsed = ParseFrameRange("--frames", text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error;
        EXPECT_EQ(std::set<long long>(parsed.value->begin(), parsed.value->end()), frames) << text;
        EXPECT_EQ(parsed.value->size(), frames.size()) << text;
    }
}

TEST(ProgressLineTest, GivesElapsedTimeRateAndTimeLeft) {
    struct Case {
        std::size_t done, frames;
        double inFlight, seconds;
        const char* line;
    };
    for (const Case& c : {
             // No rate before a second has passed or anything is done.
             Case{0, 40, 0.0, 0.4, "[------------------------------]   0%  0/40 frames  0:00"},
             Case{0, 40, 0.0, 5.0, "[------------------------------]   0%  0/40 frames  0:05"},
             Case{10, 40, 0.0, 5.0, "[#######-----------------------]  25%  10/40 frames  0:05  2.0 fps  ETA 0:15"},
             // A frame half done counts for half.
             Case{0, 2, 0.5, 2.0, "[#######-----------------------]  25%  0/2 frames  0:02  0.2 fps  ETA 0:06"},
             Case{300, 600, 0.0, 20.0, "[###############---------------]  50%  300/600 frames  0:20  15 fps  ETA 0:20"},
             Case{1, 1000, 0.0, 4000.0,
                  "[------------------------------]   0%  1/1000 frames  1:06:40  0.0 fps  ETA 1110:00:00"},
             Case{1, 1, 0.0, 3.0, "[##############################] 100%  1/1 frame  0:03  0.3 fps  ETA 0:00"}})
        EXPECT_EQ(tarnwick_cli::ProgressBar::Line(c.done, c.frames, c.inFlight, c.seconds, ""), c.line);
    EXPECT_EQ(tarnwick_cli::ProgressBar::Line(1, 4, 0.0, 2.0, "Keying"), "[#######-----------------------]  25%  1/4 frames  0:02  0.5 fps  ETA 0:06  Keying");
}

}  // namespace
}  // namespace tarnwick_engine
