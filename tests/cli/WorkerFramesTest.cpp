// Each worker keeps its frame memory from one frame to the next. Whatever the frames before it
// left there (another size, another shape with the same bytes, no alpha, grey, a frame that
// failed halfway through decoding), every frame's outputs must be exactly what that frame gives
// when run alone.
#include <cmath>
#include <cstdio>

#include "CliSupport.h"

namespace tarnwick_cli_test {
namespace {

struct FrameShape {
    int width, height, channels;
    bool damaged;
};

// Frame n of every sequence below; all but frame 2 and 4 are 64 x 48.
const std::vector<FrameShape> kFrames = {
    {64, 48, 4, false},  // 1
    {40, 30, 3, false},  // 2: smaller, no alpha
    {64, 48, 4, false},  // 3: the first frame's size, other pixels
    {48, 64, 4, false},  // 4: the same bytes in another shape
    {64, 48, 4, true},   // 5: fails partway through its pixels
    {64, 48, 1, false},  // 6: grey, read into the memory frame 5 left
    {64, 48, 3, false},  // 7
};

// About a third of the pixels are the blue key; the others, and the alpha, depend on the place
// and the frame, so a pixel left over from another frame shows.
Image Plate(const FrameShape& f, int frame, Sample sample) {
    Image im = Image::Make(f.width, f.height, f.channels, sample);
    const double max = sample == Sample::U8 ? 255 : sample == Sample::U16 ? 65535 : 1.0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const bool key = (x * 5 + y * 3 + frame) % 3 == 0;
            for (int c = 0; c < f.channels; ++c) {
                const int v = (x * 37 + y * 101 + c * 59 + frame * 997) % 1000;
                double s = sample == Sample::U8 || sample == Sample::U16 ? std::floor(max * v / 1000.0) : v / 1000.0;
                if (key && c < 3) s = f.channels < 3 ? 0 : (c == 2 ? max : 0);
                im.At(x, y, c) = s;
            }
        }
    return im;
}

// Bytes in the middle of the file overwritten: the header is whole, so the frame is opened and
// fails while its pixels are being decoded (the writers here all compress them).
void Damage(const fs::path& path) {
    std::string bytes = ReadBytes(path);
    for (std::size_t i = bytes.size() * 5 / 10; i < bytes.size() * 7 / 10; ++i) bytes[i] = char(0x5A ^ (i * 31));
    WriteBytes(path, bytes);
}

struct RunCase {
    const char* name;
    const char* command;  // "key" or "effect"
    const char* ext;
    Sample sample;
    int jobs;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Settings(const RunCase& c) {
    if (std::string(c.command) == "key") return {"--key", "0,0,255", "--threshold", "4"};
    return {"--color", "#0000ff", "--threshold", "4", "--ignore-background"};
}

class WorkerFrames : public ScratchTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(WorkerFrames, EachFrameComesOutAsItDoesAlone) {
    const RunCase& c = GetParam();
    const int n = static_cast<int>(kFrames.size());
    auto name = [&](const std::string& stem, int frame) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", frame);
        return P(stem + "." + digits + "." + c.ext);
    };
    for (int f = 1; f <= n; ++f) {
        WriteImage(name("in", f), Plate(kFrames[std::size_t(f - 1)], f, c.sample));
        if (HasFatalFailure()) return;
        if (kFrames[std::size_t(f - 1)].damaged) Damage(name("in", f));
    }
    std::vector<std::string> args{c.command, P(std::string("in.####.") + c.ext), "--frames", "1-" + std::to_string(n),
                                  "-o", P(std::string("seq.####.") + c.ext), "-j", std::to_string(c.jobs), "-q"};
    for (const auto& s : Settings(c)) args.push_back(s);
    const RunResult seq = RunTarnwick(args);
    EXPECT_EQ(seq.exitCode, 1) << seq.err;
    EXPECT_NE(seq.err.find("frame 5: "), std::string::npos) << seq.err;
    EXPECT_NE(seq.err.find("1 frame failed: 5"), std::string::npos) << seq.err;

    std::vector<Image> alone(std::size_t(n) + 1);
    for (int f = 1; f <= n; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        std::vector<std::string> single{c.command, name("in", f), "-o", name("alone", f), "-q"};
        for (const auto& s : Settings(c)) single.push_back(s);
        const RunResult r = RunTarnwick(single);
        if (kFrames[std::size_t(f - 1)].damaged) {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_FALSE(fs::exists(name("seq", f)));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        alone[std::size_t(f)] = ReadImage(name("alone", f));
        const Image got = ReadImage(name("seq", f));
        ASSERT_EQ(got.width, alone[std::size_t(f)].width);
        ASSERT_EQ(got.height, alone[std::size_t(f)].height);
        ASSERT_EQ(got.channels, alone[std::size_t(f)].channels);
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < got.v.size(); ++i)
            if (got.v[i] != alone[std::size_t(f)].v[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << "first at sample " << first << " of " << got.v.size();
    }
    // Frames 1 and 3 share a size and differ, so one's pixels in the other's output would show.
    EXPECT_NE(alone[1].v, alone[3].v);
}

INSTANTIATE_TEST_SUITE_P(Formats, WorkerFrames,
                         ::testing::Values(RunCase{"key_png_one_job", "key", "png", Sample::U16, 1},
                                           RunCase{"key_tiff_one_job", "key", "tif", Sample::U16, 1},
                                           RunCase{"key_exr_half_one_job", "key", "exr", Sample::Half, 1},
                                           RunCase{"key_png_8bit_three_jobs", "key", "png", Sample::U8, 3},
                                           RunCase{"effect_tiff_one_job", "effect", "tif", Sample::U16, 1},
                                           RunCase{"effect_exr_half_two_jobs", "effect", "exr", Sample::Half, 2}),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

// Compositor use over a still background: the background is copied into each frame's kept
// memory, the foreground read into another, and a frame whose foreground fails halfway leaves
// nothing in the next frame's result.
class WorkerCompositeFrames : public ScratchTest {};

TEST_F(WorkerCompositeFrames, AStillBackgroundIsCopiedWholeIntoEveryFrame) {
    const FrameShape shape{64, 48, 4, false};
    WriteImage(P("bg.png"), Plate({64, 48, 3, false}, 9, Sample::U16));
    for (int f = 1; f <= 4; ++f) {
        const std::string fg = P("fg.000" + std::to_string(f) + ".png");
        WriteImage(fg, Plate(shape, f, Sample::U16));
        if (f == 2) Damage(fg);
    }
    const RunResult seq = RunTarnwick({"composite", P("fg.####.png"), P("bg.png"), "--frames", "1-4", "-o",
                                       P("seq.####.png"), "--key", "0,0,255", "--threshold", "4", "-j", "1", "-q"});
    EXPECT_EQ(seq.exitCode, 1) << seq.err;
    EXPECT_NE(seq.err.find("frame 2: "), std::string::npos) << seq.err;
    for (int f : {1, 3, 4}) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::string alone = P("alone.000" + std::to_string(f) + ".png");
        const RunResult r = RunTarnwick({"composite", P("fg.000" + std::to_string(f) + ".png"), P("bg.png"), "-o", alone,
                                         "--key", "0,0,255", "--threshold", "4", "-q"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadImage(P("seq.000" + std::to_string(f) + ".png")).v, ReadImage(alone).v);
    }
    EXPECT_FALSE(fs::exists(P("seq.0002.png")));
}

}  // namespace
}  // namespace tarnwick_cli_test
