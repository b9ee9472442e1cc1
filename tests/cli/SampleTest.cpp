// The bundled sample: the shipped plate is what its generator makes, and the README's main job
// keys its screen away and keeps its subject.
#include <sys/wait.h>

#include <cstdlib>

#include "CliSupport.h"

namespace tarnwick_cli_test {
namespace {

using Sample = ScratchTest;

const fs::path kShipped = fs::path(TARNWICK_SOURCE_DIR) / "examples" / "bluescreen.png";

TEST_F(Sample, TheShippedPlateIsWhatTheGeneratorMakes) {
    const std::string command = std::string(TARNWICK_MAKE_SAMPLE_PATH) + " " + P("made.png");
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Image made = ReadImage(Path("made.png")), shipped = ReadImage(kShipped);
    ASSERT_EQ(shipped.width, 320);
    ASSERT_EQ(shipped.height, 240);
    EXPECT_EQ(made.v, shipped.v);
}

TEST_F(Sample, TheMainJobKeysTheScreenAndKeepsTheSubject) {
    const RunResult r = RunTarnwick({"key", kShipped.string(), "-o", P("key.png"), "--pick", "2,2", "--threshold",
                                     "24", "--matte", P("matte.png"), "--preview", P("preview.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Image plate = ReadImage(kShipped), key = ReadImage(Path("key.png")), matte = ReadImage(Path("matte.png"));
    ASSERT_TRUE(fs::exists(Path("preview.png")));
    int screen = 0;
    for (int y = 0; y < plate.height; ++y)
        for (int x = 0; x < plate.width; ++x) {
            // The screen is the only strongly blue, dark-red region; the subject's blue-ish
            // shadow side (blue about 120) is not.
            const bool isScreen = plate.At(x, y, 2) > 200 && plate.At(x, y, 0) < 40;
            screen += isScreen;
            ASSERT_EQ(key.At(x, y, 3), isScreen ? 0 : 255) << x << "," << y;
            ASSERT_EQ(matte.At(x, y, 0), key.At(x, y, 3));
        }
    EXPECT_NE(r.out.find("1 frame, 76800 pixels, " + std::to_string(screen) + " keyed"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tarnwick_cli_test
