// A few hundred small frames through key, composite and effect on every core: each frame's
// output must be exactly what an independent reckoning of the key gives, and the tool's peak
// memory for four times the frames must stay where it was (a frame's buffers are given back).
#include <cstdio>
#include <string>

#include "CliSupport.h"
#include "LimitedRun.h"
#include "Oracles.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_SOAK_SANITIZED 1
#endif

namespace tarnwick_cli_test {
namespace {

constexpr int kW = 200, kH = 150;
constexpr int kFrames = 320;

std::string Name(const char* stem, int f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%04d.png", stem, f);
    return buf;
}

// Frame f: a blue screen whose blue wanders across the threshold's edge, and a subject that
// moves with f.
Image Frame(int f) {
    Image im = Image::Make(kW, kH, 3, Sample::U8);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool subject = (x * 7 + y * 3 + f) % 5 == 0;
            im.At(x, y, 0) = subject ? 200 : x % 16;
            im.At(x, y, 1) = subject ? 30 + f % 50 : y % 16;
            im.At(x, y, 2) = subject ? 20 : 255 - (x + y + f) % 48;
        }
    return im;
}

std::uint16_t Wide(double v8) { return static_cast<std::uint16_t>(v8 * 257); }

class Soak : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        for (int f = 1; f <= kFrames; ++f) WriteImage(Path(Name("plate", f)), Frame(f));
        Image bg = Image::Make(kW, kH, 3, Sample::U8);
        for (int i = 0; i < kW * kH; ++i) {
            bg.v[3 * i] = 90;
            bg.v[3 * i + 1] = i % 200;
            bg.v[3 * i + 2] = 10;
        }
        WriteImage(Path("bg.png"), bg);
        background = bg;
    }

    // Runs the command over the first `frames` frames, writing out.####.png; answers the peak
    // memory in kilobytes.
    long Run(std::vector<std::string> command, int frames) {
        command.insert(command.end(), {"--frames", "1-" + std::to_string(frames), "-o", "out.####.png", "--overwrite", "-q"});
        const LimitedResult r = RunLimited(command, Dir());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.peakKilobytes;
    }

    // Every output pixel against `expect(frame, x, y, input)` giving {r, g, b, a} in 8-bit.
    template <class Expect>
    void CheckAll(int frames, Expect expect) {
        for (int f = 1; f <= frames; ++f) {
            const Image in = Frame(f);
            const Image out = ReadImage(Path(Name("out", f)));
            ASSERT_EQ(out.width, kW) << "frame " << f;
            ASSERT_EQ(out.channels, 4) << "frame " << f;
            int wrong = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const std::array<double, 4> want = expect(f, x, y, in);
                    for (int c = 0; c < 4; ++c) wrong += out.At(x, y, c) != want[c];
                }
            ASSERT_EQ(wrong, 0) << "frame " << f;
        }
    }

    // Peak memory of the whole run against a run of a quarter of the frames.
    void ExpectFlatMemory(long quarter, long whole) {
#if defined(TARNWICK_SOAK_SANITIZED)
        (void)quarter, (void)whole;  // the sanitizer keeps freed memory aside; its leak check runs at exit
#else
        // A frame that kept its 240 KB bitmap would add over 50 MB across the extra frames.
        RecordProperty("peak_kb_quarter", std::to_string(quarter));
        RecordProperty("peak_kb_whole", std::to_string(whole));
        EXPECT_LT(whole - quarter, 16 * 1024) << "peak " << quarter << " KB for " << kFrames / 4 << " frames, "
                                             << whole << " KB for " << kFrames;
#endif
    }

    Image background;
};

TEST_F(Soak, KeyGivesEveryFrameItsExactAlpha) {
    const std::vector<std::string> key{"key", "plate.####.png", "--key", "0,0,255", "--threshold", "40"};
    const long quarter = Run(key, kFrames / 4);
    const long whole = Run(key, kFrames);
    const FilterKey k = FilterKey::FromDialog({0, 0, 255}, {40, 40, 40});
    CheckAll(kFrames, [&](int, int x, int y, const Image& in) -> std::array<double, 4> {
        const double r = in.At(x, y, 0), g = in.At(x, y, 1), b = in.At(x, y, 2);
        return {r, g, b, k.Matches(Wide(r), Wide(g), Wide(b)) ? 0.0 : 255.0};
    });
    ExpectFlatMemory(quarter, whole);
}

TEST_F(Soak, CompositeLaysEveryFrameOverTheBackground) {
    const std::vector<std::string> comp{"composite", "plate.####.png", "bg.png", "--key", "0,0,255", "--threshold", "40"};
    const long quarter = Run(comp, kFrames / 4);
    const long whole = Run(comp, kFrames);
    const FilterKey k = FilterKey::FromDialog({0, 0, 255}, {40, 40, 40});
    CheckAll(kFrames, [&](int, int x, int y, const Image& in) -> std::array<double, 4> {
        const double r = in.At(x, y, 0), g = in.At(x, y, 1), b = in.At(x, y, 2);
        if (!k.Matches(Wide(r), Wide(g), Wide(b))) return {r, g, b, 255.0};
        return {background.At(x, y, 0), background.At(x, y, 1), background.At(x, y, 2), 255.0};
    });
    ExpectFlatMemory(quarter, whole);
}

TEST_F(Soak, EffectKeysEveryFrame) {
    const std::vector<std::string> effect{"effect", "plate.####.png", "--color", "#0000ff", "--threshold", "30"};
    const long quarter = Run(effect, kFrames / 4);
    const long whole = Run(effect, kFrames);
    EffectKey e{};
    for (int c = 0; c < 3; ++c) e.thr[c] = 30 << 8;
    e.key[2] = 0xFF00;
    CheckAll(kFrames, [&](int, int x, int y, const Image& in) -> std::array<double, 4> {
        const double r = in.At(x, y, 0), g = in.At(x, y, 1), b = in.At(x, y, 2);
        return {r, g, b, e.Alpha(Wide(r), Wide(g), Wide(b), 0xFFFF) / 257.0};
    });
    ExpectFlatMemory(quarter, whole);
}

}  // namespace
}  // namespace tarnwick_cli_test
