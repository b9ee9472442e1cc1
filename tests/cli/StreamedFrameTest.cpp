// Frames streamed through the filter's pass (pipeline/StreamedFrame.h) against the same frames
// read whole, keyed and written: the same bytes in every output, the same counts, the same
// messages, for images of one band and of many with a short last one, in each direct format,
// keyed alone and composited (FG streamed beside BG).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frames/BitmapPool.h"
#include "outputs/ImageFiles.h"
#include "pipeline/FrameRun.h"
#include "pipeline/FrameWork.h"
#include "pipeline/PluginPasses.h"
#include "pipeline/StreamedFrame.h"
#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Bitmaps.h"

namespace tarnwick_engine {
namespace {
namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every third pixel in a run of them is the blue key; the others' colour says where they are,
// so a row handed to the wrong place, or twice, shows.
// `shift` moves the pattern and its colours (a composite's BG); with `channels` 4 the alpha
// falls along each row.
void WritePlate(const fs::path& path, int w, int h, Depth depth, int shift = 0, int channels = 3) {
    std::vector<std::uint16_t> s(std::size_t(w) * std::size_t(h) * std::size_t(channels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &s[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * std::size_t(channels)];
            if (channels == 4) p[3] = std::uint16_t(65535 - (x * 65535 / std::max(w - 1, 1)));
            const bool key = (((x + shift) / 5 + y / 3) % 3) == 0;
            p[0] = key ? 0 : std::uint16_t((x * 37 + y * 11 + shift * 1000) % 65000 + 300);
            p[1] = key ? 0 : std::uint16_t((x * 3 + y * 101) % 65000 + 300);
            p[2] = key ? 0xFFFF : std::uint16_t((x + y) * 7 % 30000);
        }
    std::string error;
    auto format = FindOutputFormat(path.string(), &error);
    ASSERT_TRUE(format) << error;
    ImageOrigin origin;
    origin.depth = depth;
    WriteOptions options;
    options.depth = depth;
    ASSERT_TRUE(WriteImage(path.string(), path.string(), *format, PixelSource{s.data(), channels, channels, w, h},
                           origin, options, &error))
        << error;
}

class StreamedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        plugin_ = LoadTarnwick(TARNWICK_PLUGIN_PATH, &error);
        ASSERT_TRUE(plugin_) << error;
        FilterKeySettings settings;
        settings.key = Rgb8{0, 0, 255};
        settings.threshold = Rgb8{12, 12, 12};
        block_ = BuildFilterBlock(*plugin_, settings, &error);
        ASSERT_TRUE(block_) << error;
        dir_ = fs::temp_directory_path() / ("tarnwick-streamed-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The frame's outputs named `stem` plus each extension ("" for none).
    FrameFiles Files(const fs::path& input, const std::string& stem, const std::string& main,
                     const std::string& matte, const std::string& preview) const {
        FrameFiles f;
        f.inputs = {input.string()};
        f.output = (dir_ / (stem + "_key." + main)).string();
        if (!matte.empty()) f.matte = (dir_ / (stem + "_matte." + matte)).string();
        if (!preview.empty()) f.preview = (dir_ / (stem + "_preview." + preview)).string();
        return f;
    }
    OutputOptions Options(const FrameFiles& f, bool premultiply) const {
        OutputOptions out;
        out.premultiply = premultiply;
        out.overwrite = true;
        std::string error;
        EXPECT_TRUE(FindOutputFormats(f, out.write, &out.formats, &error)) << error;
        return out;
    }
    FrameOutcome Pass(Bitmap& bm, const Bitmap* fg) { return RunFilterPass(*plugin_, *block_, bm, fg, worker_); }
    // As a run does it without streaming: each input read whole (FG first), the last keyed.
    FrameOutcome Whole(const FrameFiles& f, const OutputOptions& out) {
        ReadOptions reading;
        reading.pool = &pool_;
        std::string error;
        std::vector<LoadedImage> images;
        for (const auto& input : f.inputs) {
            auto image = ReadImage(input, &error, reading);
            if (!image) return FrameOutcome::Fail(error);
            images.push_back(std::move(*image));
        }
        LoadedImage& source = images.back();
        const Bitmap* fg = images.size() == 2 ? images.front().bitmap.get() : nullptr;
        if (fg) {
            if (fg->Width() != source.bitmap->Width() || fg->Height() != source.bitmap->Height())
                return FrameOutcome::Fail(SizeMismatch(f.inputs.front(), *fg, f.inputs.back(), *source.bitmap));
            source.origin.depth = DeeperDepth(source.origin.depth, images.front().origin.depth);
        }
        FrameOutcome done = Pass(*source.bitmap, fg);
        if (done.kind == FrameOutcome::Done &&
            !WriteFrameOutputs(*source.bitmap, source.origin, f, out, &error, &pool_))
            return FrameOutcome::Fail(error);
        return done;
    }
    std::optional<FrameOutcome> Streamed(const FrameFiles& f, const OutputOptions& out,
                                         const std::vector<const LoadedImage*>& held = {}) {
        return StreamFrame(f, held, out, worker_, [&](Bitmap& bm, const Bitmap* fg) { return Pass(bm, fg); });
    }
    // Both outputs the same, and not empty.
    static void Same(const std::optional<std::string>& x, const std::optional<std::string>& y) {
        ASSERT_EQ(bool(x), bool(y));
        if (!x) return;
        const std::string bx = Bytes(*x), by = Bytes(*y);
        EXPECT_FALSE(bx.empty()) << *x;
        EXPECT_TRUE(bx == by) << *y << " differs from " << *x;
    }

    std::unique_ptr<tarnhost::Plugin> plugin_;
    std::optional<FilterBlock> block_;
    BitmapPool pool_;
    FilterHostWindow window_;
    Worker worker_{0, nullptr, &window_, &pool_};
    fs::path dir_;
};

struct StreamCase {
    const char* name;
    const char* input;  // extension
    Depth depth;
    int width, height;
    const char *main, *matte, *preview;
    bool premultiply;
};

TEST_F(StreamedFrames, WriteTheBytesOfTheFrameReadWhole) {
    // 8192 pixels a row are 64 KiB: 32 rows a band.
    const StreamCase cases[] = {
        {"16-bit TIFF in ten bands, the last short, with a matte and preview", "tif", Depth::U16, 8192, 300, "tif",
         "png", "tif", false},
        {"premultiplied into TIFF", "tif", Depth::U16, 8192, 70, "tif", "tif", "", true},
        {"8-bit PNG into OpenEXR with a preview, bands of 64 rows (52 would do)", "png", Depth::U8, 5000, 150, "exr",
         "", "png", false},
        {"JPEG into PNG", "jpg", Depth::U8, 8192, 40, "png", "png", "", false},
        {"one band", "tif", Depth::U16, 64, 40, "png", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = dir_ / (std::string("plate.") + c.input);
        WritePlate(input, c.width, c.height, c.depth);
        const FrameFiles whole = Files(input, "whole", c.main, c.matte, c.preview);
        const FrameFiles streamed = Files(input, "streamed", c.main, c.matte, c.preview);
        const OutputOptions out = Options(whole, c.premultiply);
        ASSERT_TRUE(RunStreams(out));
        const FrameOutcome a = Whole(whole, out);
        ASSERT_EQ(a.kind, FrameOutcome::Done) << a.error;
        const auto b = Streamed(streamed, out);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->kind, FrameOutcome::Done) << b->error;
        EXPECT_EQ(b->pixels, a.pixels);
        EXPECT_EQ(b->keyed, a.keyed);
        EXPECT_GT(a.keyed, 0u);
        Same(whole.output, streamed.output);
        Same(whole.matte, streamed.matte);
        Same(whole.preview, streamed.preview);
    }
}

struct CompositeCase {
    const char* name;
    const char *fg, *bg;  // extensions
    Depth fgDepth, bgDepth;
    int width, height;
    const char *main, *matte, *preview;
    int fgChannels = 3;
};

// FG streamed beside BG: FG's bands may differ from BG's (its own chunks), the result keeps the
// deeper input's depth, and the keyed count is FG's keyed pixels, as read.
TEST_F(StreamedFrames, CompositesWriteTheBytesOfTheFramesReadWhole) {
    const CompositeCase cases[] = {
        {"16-bit TIFFs in ten bands, with a matte and preview", "tif", "tif", Depth::U16, Depth::U16, 8192, 300, "tif",
         "png", "tif"},
        {"8-bit PNG over a 16-bit TIFF into PNG: 16 bits", "png", "tif", Depth::U8, Depth::U16, 5000, 150, "png", "",
         "png"},
        {"16-bit TIFF over JPEG into TIFF", "tif", "jpg", Depth::U16, Depth::U8, 8192, 70, "tif", "tif", ""},
        {"one band", "png", "png", Depth::U8, Depth::U8, 64, 40, "png", "", ""},
        {"a 16-bit TIFF with alpha over an 8-bit PNG", "tif", "png", Depth::U16, Depth::U8, 8192, 100, "tif", "png",
         "png", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path fg = dir_ / (std::string("fg.") + c.fg), bg = dir_ / (std::string("bg.") + c.bg);
        WritePlate(fg, c.width, c.height, c.fgDepth, 0, c.fgChannels);
        WritePlate(bg, c.width, c.height, c.bgDepth, 7);
        FrameFiles whole = Files(bg, "whole", c.main, c.matte, c.preview);
        FrameFiles streamed = Files(bg, "streamed", c.main, c.matte, c.preview);
        whole.inputs = streamed.inputs = {fg.string(), bg.string()};
        const OutputOptions out = Options(whole, false);
        const FrameOutcome a = Whole(whole, out);
        ASSERT_EQ(a.kind, FrameOutcome::Done) << a.error;
        const auto b = Streamed(streamed, out);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->kind, FrameOutcome::Done) << b->error;
        EXPECT_EQ(b->pixels, a.pixels);
        EXPECT_EQ(b->keyed, a.keyed);
        EXPECT_GT(a.keyed, 0u);
        Same(whole.output, streamed.output);
        Same(whole.matte, streamed.matte);
        Same(whole.preview, streamed.preview);
    }
}

// A still every frame shares, decoded once and held whole, streams as its file would: BG's rows
// copied as the pass reaches them, FG read where it lies.
TEST_F(StreamedFrames, CompositesOverAStillWriteTheBytesOfTheFramesReadWhole) {
    const fs::path fg = dir_ / "fg.tif", bg = dir_ / "bg.png";
    WritePlate(fg, 8192, 300, Depth::U16, 0, 4);
    WritePlate(bg, 8192, 300, Depth::U8, 7);
    std::string error;
    std::optional<LoadedImage> stills[2] = {ReadImage(fg.string(), &error), ReadImage(bg.string(), &error)};
    ASSERT_TRUE(stills[0] && stills[1]) << error;
    for (const std::size_t still : {0, 1}) {
        SCOPED_TRACE(still == 0 ? "FG a still" : "BG a still");
        FrameFiles whole = Files(bg, "whole", "tif", "png", "png");
        FrameFiles streamed = Files(bg, "streamed" + std::to_string(still), "tif", "png", "png");
        whole.inputs = streamed.inputs = {fg.string(), bg.string()};
        const OutputOptions out = Options(whole, false);
        const FrameOutcome a = Whole(whole, out);
        ASSERT_EQ(a.kind, FrameOutcome::Done) << a.error;
        std::vector<const LoadedImage*> held(2, nullptr);
        held[still] = &*stills[still];
        const auto b = Streamed(streamed, out, held);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->kind, FrameOutcome::Done) << b->error;
        EXPECT_EQ(b->keyed, a.keyed);
        EXPECT_GT(a.keyed, 0u);
        Same(whole.output, streamed.output);
        Same(whole.matte, streamed.matte);
        Same(whole.preview, streamed.preview);
    }
    // The still is untouched: every frame reads it again.
    const auto again = ReadImage(bg.string(), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(0, std::memcmp(tarnhost::Pixels(*again->bitmap), tarnhost::Pixels(*stills[1]->bitmap),
                             std::size_t(8192) * 300 * sizeof(BMM_Color_64)));
}

// Either input cut short, or the two of different sizes: the composite fails as the frames read
// whole fail, with the same message, and leaves nothing; a float input is read whole.
TEST_F(StreamedFrames, CompositesFailAsTheWholeFramesFail) {
    const fs::path fg = dir_ / "fg.tif", bg = dir_ / "bg.tif", small = dir_ / "small.png", cut = dir_ / "cut.tif",
                   half = dir_ / "half.exr";
    WritePlate(fg, 8192, 300, Depth::U16);
    WritePlate(bg, 8192, 300, Depth::U16, 7);
    WritePlate(small, 64, 40, Depth::U8);
    fs::copy_file(fg, cut);
    fs::resize_file(cut, fs::file_size(fg) / 2);
    WritePlate(half, 8192, 300, Depth::Half);
    struct Case {
        const char* name;
        fs::path fg, bg;
    };
    const Case cases[] = {
        {"FG cut short", cut, bg}, {"BG cut short", fg, cut}, {"sizes differ", fg, small}, {"BG missing", fg, dir_ / "no.tif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFiles whole = Files(c.bg, "whole", "tif", "png", "");
        FrameFiles streamed = Files(c.bg, "streamed", "tif", "png", "");
        whole.inputs = streamed.inputs = {c.fg.string(), c.bg.string()};
        const OutputOptions out = Options(whole, false);
        const FrameOutcome a = Whole(whole, out);
        ASSERT_EQ(a.kind, FrameOutcome::Failed);
        const auto b = Streamed(streamed, out);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->kind, FrameOutcome::Failed);
        EXPECT_EQ(b->error, a.error);
        EXPECT_FALSE(fs::exists(streamed.output));
        EXPECT_FALSE(fs::exists(*streamed.matte));
    }
    for (const auto& [f, b] : {std::pair{half, bg}, std::pair{fg, half}}) {
        FrameFiles files = Files(b, "float", "tif", "", "");
        files.inputs = {f.string(), b.string()};
        EXPECT_FALSE(Streamed(files, Options(files, false)));
        EXPECT_FALSE(fs::exists(files.output));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5) << "only the plates are left";
}

TEST_F(StreamedFrames, FailAsTheWholeFrameFailsAndLeaveNothing) {
    const fs::path plate = dir_ / "plate.tif";
    WritePlate(plate, 8192, 300, Depth::U16);
    // Cut short past its first bands: the pass has keyed some rows when the decoder fails.
    const fs::path cut = dir_ / "cut.tif";
    fs::copy_file(plate, cut);
    fs::resize_file(cut, fs::file_size(plate) / 2);
    const fs::path half = dir_ / "plate.exr";
    {
        std::vector<std::uint16_t> s(16 * 8 * 3, 0x4000);
        std::string error;
        auto format = FindOutputFormat(half.string(), &error);
        ASSERT_TRUE(format) << error;
        ImageOrigin origin;
        origin.depth = Depth::Half;
        ASSERT_TRUE(WriteImage(half.string(), half.string(), *format, PixelSource{s.data(), 3, 3, 16, 8}, origin, {},
                               &error))
            << error;
    }
    struct Case {
        const char* name;
        fs::path input;
        std::string folder;  // of the outputs, under the scratch folder
    };
    const Case cases[] = {{"a file cut short", cut, ""}, {"an output folder that is missing", plate, "missing/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameFiles whole = Files(c.input, c.folder + "whole", "tif", "png", "");
        const FrameFiles streamed = Files(c.input, c.folder + "streamed", "tif", "png", "");
        const OutputOptions out = Options(whole, false);
        const FrameOutcome a = Whole(whole, out);
        ASSERT_EQ(a.kind, FrameOutcome::Failed);
        const auto b = Streamed(streamed, out);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->kind, FrameOutcome::Failed);
        std::string want = a.error;
        for (std::size_t at; (at = want.find("whole")) != std::string::npos;) want.replace(at, 5, "streamed");
        EXPECT_EQ(b->error, want);
        EXPECT_FALSE(fs::exists(streamed.output));
        EXPECT_FALSE(fs::exists(*streamed.matte));
    }
    // Float samples are clamped and may be kept as they are: such a frame is read whole.
    const FrameFiles f = Files(half, "float", "tif", "", "");
    EXPECT_FALSE(Streamed(f, Options(f, false)));
    EXPECT_FALSE(fs::exists(f.output));
    const auto names = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
    EXPECT_EQ(names, 3) << "only the three plates are left";
}

}  // namespace
}  // namespace tarnwick_engine
