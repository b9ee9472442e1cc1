// The frei0r modules driven through their entry points by a host of the test's own (dlopen, as
// ffmpeg, MLT and GStreamer open them), so the modules' code runs under the sanitizers too.
// Results are checked against the keying rule as documented for 8-bit frames, computed here:
// key byte K and threshold T match the 16-bit values 256(K-T)+1 to 256(K+T)+509, and a byte v
// is 257v.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include "Frei0rHost.h"

namespace tarnwick_test {
namespace {
namespace fs = std::filesystem;

struct QRectLike {
    int x, y, w, h;
};

struct Key {
    int k[3];
    int t[3];
};

bool ChannelMatches(int v, int k, int t) {
    const int s = 257 * v;
    return s >= 256 * (k - t) + 1 && s <= 256 * (k + t) + 509;
}

bool Matches(std::uint32_t p, const Key& key) {
    for (int c = 0; c < 3; ++c)
        if (!ChannelMatches(Channel(p, c), key.k[c], key.t[c])) return false;
    return true;
}

// The tool's own plug-in for the modules to find, unless a test says otherwise.
void UseBuiltPlugin() { setenv("TARNWICK_PLUGIN_PATH", fs::path(TARNWICK_PLUGIN_PATH).parent_path().c_str(), 1); }

void SetKey(Frei0rModule& m, f0r_instance_t instance, const Key& key) {
    f0r_param_color_t colour{key.k[0] / 255.0f, key.k[1] / 255.0f, key.k[2] / 255.0f};
    m.setParamValue(instance, &colour, 0);
    for (int c = 0; c < 3; ++c) {
        double t = key.t[c] / 255.0;
        m.setParamValue(instance, &t, 1 + c);
    }
}

Frame RandomFrame(std::size_t count, unsigned seed, const Key& near) {
    std::mt19937 random(seed);
    Frame f(count);
    for (auto& p : f) {
        // Half the pixels near the key, so both sides of every boundary are met.
        if (random() % 2) {
            int v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = std::clamp(near.k[c] + static_cast<int>(random() % 9) - 4 - near.t[c] * int(random() % 2), 0, 255);
            p = Rgba(v[0], v[1], v[2], static_cast<int>(random() % 256));
        } else {
            p = static_cast<std::uint32_t>(random());
        }
    }
    return f;
}

void ExpectKeyed(const Frame& in, const Frame& out, const Key& key, const std::string& what) {
    ASSERT_EQ(in.size(), out.size());
    int wrong = 0;
    for (std::size_t i = 0; i < in.size() && wrong < 5; ++i) {
        const int alpha = Matches(in[i], key) ? 0 : 255;
        const bool ok = Channel(out[i], 3) == alpha && (in[i] & 0x00FFFFFFu) == (out[i] & 0x00FFFFFFu);
        if (!ok) {
            ++wrong;
            ADD_FAILURE() << what << ": pixel " << i << " in " << Channel(in[i], 0) << "," << Channel(in[i], 1) << ","
                          << Channel(in[i], 2) << "," << Channel(in[i], 3) << " out " << Channel(out[i], 0) << ","
                          << Channel(out[i], 1) << "," << Channel(out[i], 2) << "," << Channel(out[i], 3)
                          << ", expected alpha " << alpha << " and the colour kept";
        }
    }
}

void ExpectComposited(const Frame& fg, const Frame& bg, const Frame& out, const Key& key, const std::string& what) {
    ASSERT_EQ(fg.size(), out.size());
    int wrong = 0;
    for (std::size_t i = 0; i < fg.size() && wrong < 5; ++i) {
        const std::uint32_t expected = Matches(fg[i], key) ? bg[i] : fg[i];
        if (out[i] != expected) {
            ++wrong;
            ADD_FAILURE() << what << ": pixel " << i << " is " << std::hex << out[i] << ", expected " << expected;
        }
    }
}

class Frei0rModules : public ::testing::Test {
protected:
    void SetUp() override { UseBuiltPlugin(); }
};

TEST_F(Frei0rModules, DescribeThemselvesAsHostsListThem) {
    struct Case {
        const char* path;
        const char* name;
        int type;
    };
    for (const Case& c : {Case{TARNWICK_FREI0R_KEY, "Tarnwick key", F0R_PLUGIN_TYPE_FILTER},
                          Case{TARNWICK_FREI0R_COMPOSITE, "Tarnwick composite", F0R_PLUGIN_TYPE_MIXER2}}) {
        SCOPED_TRACE(c.path);
        Frei0rModule m(c.path);
        ASSERT_TRUE(m.Opened());
        // Hosts ask before f0r_init (MLT lists every module at start-up).
        f0r_plugin_info_t info{};
        m.getPluginInfo(&info);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.plugin_type, c.type);
        EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
        EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
        // The first four keep their places (saved projects hold parameters by index); the
        // refinement's follow.
        const std::pair<const char*, int> params[] = {
            {"Key colour", F0R_PARAM_COLOR},       {"Red threshold", F0R_PARAM_DOUBLE},
            {"Green threshold", F0R_PARAM_DOUBLE}, {"Blue threshold", F0R_PARAM_DOUBLE},
            {"Refine", F0R_PARAM_BOOL},            {"Softness", F0R_PARAM_DOUBLE},
            {"Light low", F0R_PARAM_DOUBLE},       {"Light high", F0R_PARAM_DOUBLE},
            {"Despill", F0R_PARAM_BOOL},           {"Despill strength", F0R_PARAM_DOUBLE},
            {"Despill max", F0R_PARAM_BOOL},       {"Despeckle", F0R_PARAM_DOUBLE},
            {"Shrink", F0R_PARAM_DOUBLE},          {"Grow", F0R_PARAM_DOUBLE},
            {"Feather", F0R_PARAM_DOUBLE},         {"Keep alpha", F0R_PARAM_BOOL},
            {"Garbage left", F0R_PARAM_DOUBLE},    {"Garbage top", F0R_PARAM_DOUBLE},
            {"Garbage width", F0R_PARAM_DOUBLE},   {"Garbage height", F0R_PARAM_DOUBLE},
            {"Holdout left", F0R_PARAM_DOUBLE},    {"Holdout top", F0R_PARAM_DOUBLE},
            {"Holdout width", F0R_PARAM_DOUBLE},   {"Holdout height", F0R_PARAM_DOUBLE},
            {"Difference key", F0R_PARAM_BOOL}};
        ASSERT_EQ(info.num_params, static_cast<int>(std::size(params)));
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            m.getParamInfo(&p, i);
            EXPECT_STREQ(p.name, params[i].first);
            EXPECT_EQ(p.type, params[i].second);
            EXPECT_NE(p.explanation, nullptr);
        }
    }
}

// Each channel through every byte with the other two on the key, for keys and thresholds at
// the edges of the range.
TEST_F(Frei0rModules, KeyMatchesTheDocumentedRangeOfEveryChannel) {
    Frei0rModule m(TARNWICK_FREI0R_KEY);
    ASSERT_TRUE(m.Opened());
    ASSERT_EQ(m.init(), 1);
    const Key cases[] = {{{255, 0, 0}, {2, 2, 2}},    {{0, 0, 255}, {10, 10, 10}}, {{128, 64, 200}, {0, 0, 0}},
                         {{20, 30, 40}, {20, 30, 40}}, {{200, 120, 1}, {54, 133, 7}}, {{0, 255, 0}, {255, 255, 255}}};
    for (const Key& key : cases) {
        f0r_instance_t instance = m.construct(256, 3);
        ASSERT_NE(instance, nullptr);
        SetKey(m, instance, key);
        Frame in(256 * 3), out(in.size());
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v) {
                int p[3] = {key.k[0], key.k[1], key.k[2]};
                p[c] = v;
                in[std::size_t(c) * 256 + v] = Rgba(p[0], p[1], p[2], (v * 7) % 256);
            }
        m.update(instance, 0.0, in.data(), out.data());
        ExpectKeyed(in, out, key, "key " + std::to_string(key.k[0]) + "," + std::to_string(key.k[1]) + "," +
                                      std::to_string(key.k[2]) + " threshold " + std::to_string(key.t[0]) + "," +
                                      std::to_string(key.t[1]) + "," + std::to_string(key.t[2]));
        // In place, as some hosts call it.
        Frame same = in;
        m.update(instance, 1.0, same.data(), same.data());
        EXPECT_EQ(same, out);
        m.destruct(instance);
    }
    m.deinit();
}

// 0..1 values to the tool's bytes: round(v x 255), held within 0..255.
TEST_F(Frei0rModules, ParametersBecomeTheToolsBytesRounded) {
    Frei0rModule m(TARNWICK_FREI0R_KEY);
    ASSERT_TRUE(m.Opened());
    f0r_instance_t instance = m.construct(4, 4);
    ASSERT_NE(instance, nullptr);
    struct Case {
        double value;
        int byte;
    };
    const Case cases[] = {{0.0, 0},   {1.0, 255}, {0.5, 128},          {127.4 / 255, 127}, {203 / 255.0, 203},
                          {-0.3, 0},  {1.7, 255}, {std::nan(""), 0}, {0.999, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The colour comes in single precision, as hosts hand it.
        f0r_param_color_t colour{static_cast<float>(c.value), 0.0f, 1.0f};
        m.setParamValue(instance, &colour, 0);
        double t = c.value;
        m.setParamValue(instance, &t, 2);
        f0r_param_color_t colourBack{};
        m.getParamValue(instance, &colourBack, 0);
        EXPECT_EQ(std::lround(colourBack.r * 255.0), c.byte);
        EXPECT_EQ(colourBack.b, 1.0f);
        double back = -1;
        m.getParamValue(instance, &back, 2);
        EXPECT_DOUBLE_EQ(back, c.byte / 255.0);
    }
    // Indices outside the table are ignored.
    double ignored = 0.5;
    m.setParamValue(instance, &ignored, 25);
    m.setParamValue(instance, &ignored, -1);
    m.getParamValue(instance, &ignored, 26);
    EXPECT_EQ(ignored, 0.5);

    // The defaults are the filter's: key red 255,0,0, thresholds 2.
    f0r_instance_t fresh = m.construct(3, 1);
    ASSERT_NE(fresh, nullptr);
    Frame in{Rgba(255, 0, 0, 255), Rgba(252, 0, 0, 255), Rgba(255, 3, 0, 9)}, out(3);
    m.update(fresh, 0.0, in.data(), out.data());
    ExpectKeyed(in, out, Key{{255, 0, 0}, {2, 2, 2}}, "defaults");
    m.destruct(fresh);
    m.destruct(instance);
}

// The refinement's parameters on the tool's units as documented: a fresh instance reports
// --refine's defaults, and each value set comes back as the step it was rounded to.
TEST_F(Frei0rModules, RefinementParametersMapToTheToolsUnits) {
    Frei0rModule m(TARNWICK_FREI0R_KEY);
    ASSERT_TRUE(m.Opened());
    f0r_instance_t instance = m.construct(4, 4);
    ASSERT_NE(instance, nullptr);
    struct Case {
        int index;
        const char* name;
        double fresh;  // --refine's default (Refine itself off)
        double set, back;
    };
    const Case cases[] = {
        {4, "Refine", 0.0, 0.7, 1.0},
        {5, "Softness (x 255)", 12 / 255.0, 0.1, 26 / 255.0},
        {6, "Light low (x 2, hundredths)", 0.15, 0.2012, 0.2},
        {7, "Light high (x 2, hundredths)", 1.0, 1.4, 1.0},
        {8, "Despill", 1.0, 0.2, 0.0},
        {9, "Despill strength (hundredths)", 1.0, 0.333, 0.33},
        {10, "Despill max", 1.0, 0.49, 0.0},
        {11, "Despeckle (x 1000)", 0.002, 0.0126, 0.013},
        {12, "Shrink (x 100)", 0.0, 0.034, 0.03},
        {13, "Grow (x 100)", 0.0, -2.0, 0.0},
        {14, "Feather (x 100)", 0.0, std::nan(""), 0.0},
        {24, "Difference key", 1.0, 0.3, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double v = -1;
        m.getParamValue(instance, &v, c.index);
        EXPECT_DOUBLE_EQ(v, c.fresh);
        double set = c.set;
        m.setParamValue(instance, &set, c.index);
        m.getParamValue(instance, &v, c.index);
        EXPECT_DOUBLE_EQ(v, c.back);
    }
    m.destruct(instance);
}

// "Refine" decides: off, the other refinement parameters change nothing (the pass's hard
// matte); on, soft edges reach partial alpha; settings that cannot be used (Light low above
// Light high) let frames through unchanged rather than keying them by other settings.
TEST_F(Frei0rModules, RefineTurnsTheStageOnAndRefusesAnUpsideDownLightRange) {
    Frei0rModule m(TARNWICK_FREI0R_KEY);
    ASSERT_TRUE(m.Opened());
    ASSERT_EQ(m.init(), 1);
    const Key key{{0, 0, 255}, {10, 10, 10}};
    f0r_instance_t instance = m.construct(64, 32);
    ASSERT_NE(instance, nullptr);
    SetKey(m, instance, key);
    const Frame in = RandomFrame(64 * 32, 5, key);
    auto set = [&](int index, double v) { m.setParamValue(instance, &v, index); };
    set(5, 1.0);   // softness 255
    set(14, 0.03); // feather 3
    Frame out(in.size());
    m.update(instance, 0.0, in.data(), out.data());
    ExpectKeyed(in, out, key, "Refine off");

    set(4, 1.0);
    m.update(instance, 1.0, in.data(), out.data());
    int partial = 0;
    for (std::uint32_t p : out) partial += Channel(p, 3) != 0 && Channel(p, 3) != 255;
    EXPECT_GT(partial, 0) << "softness 255 and feather 3 left no partial alpha";
    Frame same = in;
    m.update(instance, 2.0, same.data(), same.data());
    EXPECT_EQ(same, out) << "in place";

    set(6, 0.6);  // Light low 1.2
    set(7, 0.4);  // Light high 0.8
    testing::internal::CaptureStderr();
    m.update(instance, 3.0, in.data(), out.data());
    m.update(instance, 4.0, in.data(), out.data());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, in);
    EXPECT_NE(said.find("Light low 1.20 is above Light high 0.80"), std::string::npos) << said;
    EXPECT_EQ(said.find("is above", said.find("is above") + 1), std::string::npos) << "said twice: " << said;
    set(7, 0.7);
    m.update(instance, 5.0, in.data(), out.data());
    EXPECT_NE(out, in) << "put right, the frames are keyed again";
    m.destruct(instance);
    m.deinit();
}

// "Difference key" (appended last, so the older indices stay) chooses --distance with "Refine"
// on: on, its default, the colour difference's partial alpha; off, the thresholds' box, which
// with every other stage off is the pass's hard matte exactly; with "Refine" off it changes
// nothing.
TEST_F(Frei0rModules, DifferenceKeyChoosesTheDistance) {
    Frei0rModule m(TARNWICK_FREI0R_KEY);
    ASSERT_TRUE(m.Opened());
    ASSERT_EQ(m.init(), 1);
    const Key key{{0, 0, 255}, {10, 10, 10}};
    f0r_instance_t instance = m.construct(64, 32);
    ASSERT_NE(instance, nullptr);
    SetKey(m, instance, key);
    // Between the key and an opaque subject: a backing with a subject half mixed into it.
    Frame in(64 * 32);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const int x = int(i % 64);
        in[i] = x < 16 ? Rgba(0, 0, 255, 255) : x < 48 ? Rgba(3 * (x - 16), 2 * (x - 16), 255 - 4 * (x - 16), 255)
                                                       : Rgba(200, 150, 40, 255);
    }
    auto set = [&](int index, double v) { m.setParamValue(instance, &v, index); };
    auto partials = [](const Frame& f) {
        int n = 0;
        for (std::uint32_t p : f) n += Channel(p, 3) != 0 && Channel(p, 3) != 255;
        return n;
    };
    Frame out(in.size());
    set(24, 0.0);
    m.update(instance, 0.0, in.data(), out.data());
    ExpectKeyed(in, out, key, "Refine off: Difference key changes nothing");

    set(4, 1.0);  // Refine, every other stage off
    for (int index : {8, 11}) set(index, 0.0);  // despill, despeckle
    set(6, 0.5), set(7, 0.5);                   // light range 1,1
    set(5, 0.0);                                // softness 0
    m.update(instance, 1.0, in.data(), out.data());
    ExpectKeyed(in, out, key, "Difference key off, softness 0: the box, the pass's matte");

    set(5, 0.2);  // softness 51
    m.update(instance, 2.0, in.data(), out.data());
    const Frame soft = out;
    EXPECT_GT(partials(soft), 0) << "the box's soft edges";
    set(24, 1.0);
    m.update(instance, 3.0, in.data(), out.data());
    EXPECT_GT(partials(out), 0) << "the colour difference's partial alpha";
    EXPECT_NE(out, soft) << "the colour difference keys otherwise than the box's soft edges";
    for (std::size_t i = 0; i < in.size(); i += 64)
        for (std::size_t x = 0; x < 16; ++x)
            ASSERT_EQ(Channel(out[i + x], 3), 0) << "the key's colour is surely backing, pixel " << i + x;
    m.destruct(instance);
    m.deinit();
}

// The mattes' rectangles in 0..1 of the frame become the tool's pixels (X = round(left x W), the
// right edge round(min(left + width, 1) x W)), and with "Keep alpha" the input's own alpha is
// multiplied in; all three with "Refine" off, which keeps the pass's hard matte elsewhere.
TEST_F(Frei0rModules, GarbageHoldoutAndKeepAlphaWorkOnTheFramesPixels) {
    Frei0rModule m(TARNWICK_FREI0R_KEY);
    ASSERT_TRUE(m.Opened());
    ASSERT_EQ(m.init(), 1);
    const int w = 64, h = 32;
    const Key key{{0, 0, 255}, {10, 10, 10}};
    enum Params { kKeepAlpha = 15, kGarbage = 16, kHoldout = 20 };
    struct Case {
        const char* name;
        bool keyColour;                  // every pixel the key's colour (else none is)
        int first;                       // the parameters set, from this index on
        std::vector<double> values;
        QRectLike inside;                // where the matte's rule holds, in pixels
        int in, out;                     // the alpha inside and outside it (-1: the input's own)
    };
    const Case cases[] = {
        {"garbage: transparent outside", false, kGarbage, {0.25, 0.25, 0.5, 0.5}, {16, 8, 32, 16}, 255, 0},
        {"garbage past the frame's edge: clipped", false, kGarbage, {0.9, 0.5, 0.5, 2.0}, {58, 16, 6, 16}, 255, 0},
        {"garbage of no width: none", false, kGarbage, {0.25, 0.25, 0.0, 0.5}, {0, 0, 64, 32}, 255, 255},
        {"holdout: opaque inside", true, kHoldout, {0.5, 0.0, 0.26, 0.5}, {32, 0, 17, 16}, 255, 0},
        {"keep alpha: the input's own", false, kKeepAlpha, {1.0}, {0, 0, 64, 32}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f0r_instance_t instance = m.construct(w, h);
        ASSERT_NE(instance, nullptr);
        SetKey(m, instance, key);
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            double v = c.values[i];
            m.setParamValue(instance, &v, c.first + static_cast<int>(i));
            double back = -1;
            m.getParamValue(instance, &back, c.first + static_cast<int>(i));
            EXPECT_DOUBLE_EQ(back, v) << "parameter " << c.first + i << " reads back as set";
        }
        Frame in(std::size_t(w) * h);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = c.keyColour ? Rgba(0, 0, 255, 255) : Rgba(200, 100, 50, int(i * 7 % 256));
        Frame out(in.size());
        m.update(instance, 0.0, in.data(), out.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * w + x;
                const bool inside = x >= c.inside.x && x < c.inside.x + c.inside.w && y >= c.inside.y &&
                                    y < c.inside.y + c.inside.h;
                const int want = (inside ? c.in : c.out) < 0 ? Channel(in[i], 3) : (inside ? c.in : c.out);
                ASSERT_EQ(Channel(out[i], 3), want) << "pixel " << x << "," << y;
                ASSERT_EQ(out[i] & 0xFFFFFFu, in[i] & 0xFFFFFFu) << "colours as they were, pixel " << x << "," << y;
            }
        m.destruct(instance);
    }
    m.deinit();
}

// The refined composite is a straight-alpha over: an opaque FG far from the key stays FG, FG of
// the key colour shows BG, FG's own transparency shows BG too (which the plug-in's compositor
// ignores), and partial alpha blends.
TEST_F(Frei0rModules, RefinedCompositeIsAStraightAlphaOver) {
    Frei0rModule m(TARNWICK_FREI0R_COMPOSITE);
    ASSERT_TRUE(m.Opened());
    ASSERT_EQ(m.init(), 1);
    f0r_instance_t instance = m.construct(4, 1);
    ASSERT_NE(instance, nullptr);
    SetKey(m, instance, Key{{0, 0, 255}, {10, 10, 10}});
    auto set = [&](int index, double v) { m.setParamValue(instance, &v, index); };
    set(4, 1.0);
    set(11, 0.0);  // no despeckle: single pixels stay as keyed
    const Frame fg{Rgba(200, 180, 40, 255), Rgba(0, 0, 255, 255), Rgba(200, 180, 40, 0), Rgba(200, 180, 40, 128)};
    const Frame bg(4, Rgba(10, 20, 30, 255));
    Frame out(4);
    m.update2(instance, 0.0, fg.data(), bg.data(), nullptr, out.data());
    EXPECT_EQ(out[0], fg[0]);
    EXPECT_EQ(out[1], bg[1]);
    EXPECT_EQ(out[2], bg[2]);
    EXPECT_EQ(Channel(out[3], 3), 255);
    for (int c = 0; c < 3; ++c) {
        const int want = (Channel(fg[3], c) * 128 + Channel(bg[3], c) * 127 + 127) / 255;
        EXPECT_NEAR(Channel(out[3], c), want, 1) << "channel " << c;
    }
    m.destruct(instance);
    m.deinit();
}

TEST_F(Frei0rModules, CompositeLaysTheFirstInputOverTheSecond) {
    Frei0rModule m(TARNWICK_FREI0R_COMPOSITE);
    ASSERT_TRUE(m.Opened());
    ASSERT_EQ(m.init(), 1);
    const Key key{{0, 0, 255}, {40, 40, 60}};
    struct Size {
        unsigned w, h;
    };
    for (const Size s : {Size{1, 1}, Size{7, 5}, Size{64, 48}}) {
        f0r_instance_t instance = m.construct(s.w, s.h);
        ASSERT_NE(instance, nullptr);
        SetKey(m, instance, key);
        const Frame fg = RandomFrame(std::size_t(s.w) * s.h, s.w, key);
        const Frame bg = RandomFrame(fg.size(), s.h + 100, Key{{9, 9, 9}, {0, 0, 0}});
        Frame out(fg.size());
        m.update2(instance, 0.0, fg.data(), bg.data(), nullptr, out.data());
        ExpectComposited(fg, bg, out, key, std::to_string(s.w) + " x " + std::to_string(s.h));
        // A host that calls it as a one-input filter gets the foreground back, never the
        // memory it handed over unwritten.
        Frame alone(fg.size(), 0xDEADBEEFu);
        m.update(instance, 0.0, fg.data(), alone.data());
        EXPECT_EQ(alone, fg) << "without a second input";
        m.destruct(instance);
    }
    m.deinit();
}

// Several instances at once on threads of their own, as GStreamer's graphs run them, keys and
// composites in one process (they share the plug-in's one load): each its own key and frame
// size, many frames each.
TEST_F(Frei0rModules, ManyInstancesRunAtOnce) {
    Frei0rModule key(TARNWICK_FREI0R_KEY);
    Frei0rModule composite(TARNWICK_FREI0R_COMPOSITE);
    ASSERT_TRUE(key.Opened() && composite.Opened());
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::vector<std::string> failures(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            Frei0rModule& m = i % 2 ? composite : key;
            m.init();
            const unsigned w = 16 + 3 * i, h = 9 + i;
            f0r_instance_t instance = m.construct(w, h);
            if (instance == nullptr) {
                failures[i] = "no instance";
                m.deinit();
                return;
            }
            for (int f = 0; f < 20 && failures[i].empty(); ++f) {
                const Key k{{(i * 37 + f * 11) % 256, (i * 91) % 256, 255 - f}, {f % 7, 3 + i, 2 * f}};
                SetKey(m, instance, k);
                const Frame a = RandomFrame(std::size_t(w) * h, unsigned(i * 100 + f), k);
                const Frame b = RandomFrame(a.size(), unsigned(i * 1000 + f), k);
                Frame out(a.size());
                if (i % 2) {
                    m.update2(instance, f, a.data(), b.data(), nullptr, out.data());
                } else {
                    m.update(instance, f, a.data(), out.data());
                }
                for (std::size_t p = 0; p < a.size(); ++p) {
                    const std::uint32_t want =
                        i % 2 ? (Matches(a[p], k) ? b[p] : a[p])
                              : ((a[p] & 0x00FFFFFFu) | (Matches(a[p], k) ? 0u : 0xFF000000u));
                    if (out[p] != want) {
                        failures[i] = "frame " + std::to_string(f) + " pixel " + std::to_string(p) + " differs";
                        break;
                    }
                }
            }
            m.destruct(instance);
            m.deinit();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << "instance " << i;
}

// ffmpeg calls f0r_init and f0r_deinit once per filter of a graph; an instance outlives a
// deinit that came too early, and one made without f0r_init loads the plug-in itself.
TEST_F(Frei0rModules, InitAndDeinitAreCounted) {
    Frei0rModule m(TARNWICK_FREI0R_KEY);
    ASSERT_TRUE(m.Opened());
    const Key key{{255, 0, 0}, {2, 2, 2}};
    const Frame in{Rgba(255, 0, 0, 255), Rgba(0, 0, 0, 0)};
    Frame out(2);

    f0r_instance_t early = m.construct(2, 1);
    ASSERT_NE(early, nullptr);
    ASSERT_EQ(m.init(), 1);
    ASSERT_EQ(m.init(), 1);
    m.deinit();
    f0r_instance_t second = m.construct(2, 1);
    ASSERT_NE(second, nullptr);
    m.deinit();
    for (f0r_instance_t instance : {early, second}) {
        out.assign(2, 0);
        m.update(instance, 0.0, in.data(), out.data());
        ExpectKeyed(in, out, key, "after deinit");
    }
    m.destruct(early);
    m.destruct(second);
    // Unloaded with the last instance, and loaded again for the next.
    ASSERT_EQ(m.init(), 1);
    f0r_instance_t again = m.construct(2, 1);
    ASSERT_NE(again, nullptr);
    m.update(again, 0.0, in.data(), out.data());
    ExpectKeyed(in, out, key, "loaded again");
    m.destruct(again);
    m.deinit();
}

TEST_F(Frei0rModules, RefuseFramesThePlugInCannotHold) {
    Frei0rModule m(TARNWICK_FREI0R_KEY);
    ASSERT_TRUE(m.Opened());
    struct Size {
        unsigned w, h;
    };
    for (const Size s : {Size{0, 10}, Size{10, 0}, Size{65536, 1}}) {
        testing::internal::CaptureStderr();
        f0r_instance_t instance = m.construct(s.w, s.h);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(instance, nullptr) << s.w << " x " << s.h;
        EXPECT_NE(said.find("cannot key a " + std::to_string(s.w) + " x " + std::to_string(s.h) + " frame"),
                  std::string::npos)
            << said;
        if (instance != nullptr) m.destruct(instance);
    }
}

// An installed module finds the installed plug-in from its own file: a copy of the module in a
// folder laid out as an install (frei0r-1/ and the plug-in's folder where the install puts it),
// with TARNWICK_PLUGIN_PATH unset. Without the plug-in there, it says where it looked.
class Frei0rModuleCopies : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("TARNWICK_PLUGIN_PATH");
        root_ = fs::temp_directory_path() / ("tarnwick-frei0r-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "frei0r-1");
        fs::copy_file(TARNWICK_FREI0R_KEY, root_ / "frei0r-1" / "tarnwick_key.so");
    }
    void TearDown() override {
        fs::remove_all(root_);
        UseBuiltPlugin();
    }
    fs::path root_;
};

TEST_F(Frei0rModuleCopies, FindThePlugInRelativeToThemselves) {
    const fs::path plugins = (root_ / "frei0r-1" / TARNWICK_PLUGIN_DIR_FROM_FREI0R).lexically_normal();
    fs::create_directories(plugins);
    fs::copy_file(TARNWICK_PLUGIN_PATH, plugins / "Tarnwick.dlv");
    Frei0rModule m((root_ / "frei0r-1" / "tarnwick_key.so").string());
    ASSERT_TRUE(m.Opened());
    ASSERT_EQ(m.init(), 1);
    f0r_instance_t instance = m.construct(2, 1);
    ASSERT_NE(instance, nullptr);
    const Frame in{Rgba(255, 0, 0, 255), Rgba(0, 0, 0, 0)};
    Frame out(2);
    m.update(instance, 0.0, in.data(), out.data());
    ExpectKeyed(in, out, Key{{255, 0, 0}, {2, 2, 2}}, "found relative to the module");
    m.destruct(instance);
    m.deinit();
}

TEST_F(Frei0rModuleCopies, SayWhereTheyLookedWhenThePlugInIsMissing) {
    if (fs::exists(fs::path(TARNWICK_INSTALLED_PLUGIN_DIR) / "Tarnwick.dlv"))
        GTEST_SKIP() << "Tarnwick is installed on this machine (" << TARNWICK_INSTALLED_PLUGIN_DIR
                     << "), so a module always finds it";
    Frei0rModule m((root_ / "frei0r-1" / "tarnwick_key.so").string());
    ASSERT_TRUE(m.Opened());
    testing::internal::CaptureStderr();
    const int initialised = m.init();
    f0r_instance_t instance = m.construct(2, 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(initialised, 0);
    EXPECT_EQ(instance, nullptr);
    for (const std::string& part : std::vector<std::string>{"Tarnwick.dlv not found", (root_ / "frei0r-1").string(), "TARNWICK_PLUGIN_PATH",
                                   std::string(TARNWICK_INSTALLED_PLUGIN_DIR)})
        EXPECT_NE(said.find(part), std::string::npos) << "expected \"" << part << "\" in: " << said;
    // Said once, not once per attempt.
    EXPECT_EQ(said.find("not found"), said.rfind("not found")) << said;
    m.deinit();
}

}  // namespace
}  // namespace tarnwick_test
