// Live scenes with the real effect: saving and loading keep every value, key and the base
// state; older blocks load converted; a load that fails leaves nothing behind; animated
// parameters key each frame after a round trip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "EffectFixture.h"
#include "SceneTexts.h"
#include "TestBitmaps.h"
#include "tarnhost/Reports.h"
#include "tarnhost/SceneDocument.h"
#include "tarnhost/Scenes.h"
#include "tarnhost/Time.h"

namespace tarnwick_test {
namespace {

using nlohmann::json;
using tarnhost::FrameTime;
using tarnhost::ParamKey;
using tarnhost::ParamValue;

// Gives each test a directory of its own and counts the live parameter blocks before and after it,
// so a leak on any path, including a failed load, fails the test that caused it.
class SceneStoreTest : public EffectFixture {
protected:
    void SetUp() override {
        EffectFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        liveBlocks = tarnhost::LiveParameterBlocks();
        // The process id and the test name keep test processes that run side by side out of each
        // other's files. Several tests count the entries in this directory, so nothing else may
        // write there.
        dir = std::filesystem::temp_directory_path() /
              ("tarnwick-scene-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // Scenes held in a test's local variables are already destroyed by now. The base fixture
        // lets go of its own objects before the blocks are counted.
        EffectFixture::TearDown();
        std::filesystem::remove_all(dir);
        EXPECT_EQ(tarnhost::LiveParameterBlocks(), liveBlocks) << "every block was freed";
    }

    std::vector<const tarnhost::Plugin*> Plugins() { return {&Plugin()}; }

    // A caller that passes error handles a refusal itself and gets null with the reason. Without
    // it, null is reported as a test failure. That failure is not fatal, so callers still assert
    // on the result before using it.
    std::unique_ptr<tarnhost::Scene> Load(const std::string& text, std::string* error = nullptr) {
        std::string why;
        auto scene = tarnhost::LoadSceneFromString(text, Plugins(), &why);
        if (error != nullptr) *error = why;
        else EXPECT_NE(scene, nullptr) << why;
        return scene;
    }

    // A failed save is reported and gives an empty string, so the test goes on to its next check.
    std::string Save(const tarnhost::Scene& scene) {
        std::string why;
        auto text = tarnhost::SaveSceneToString(scene, &why);
        EXPECT_TRUE(text.has_value()) << why;
        return text.value_or("");
    }

    std::size_t liveBlocks = 0;
    std::filesystem::path dir;
};

// An effect of the host's own with one reference, and an object of the host's that is neither
// an effect nor a parameter block.
class HostEffect : public Effect {
public:
    void ClassNameText(CStr& s) override { s = "Host Effect"; }
    SClass_ID SuperClassID() override { return RENDER_EFFECT_CLASS_ID; }
    int NumRefs() override { return 1; }
    // The index can be ignored because NumRefs promises a single slot. A second reference would
    // need both accessors to look at it.
    ReferenceTarget* GetReference(int) override { return ref_; }
    void SetReference(int, ReferenceTarget* t) override { ref_ = t; }
    RefResult OnReferenceChanged(Interval, ReferenceTarget*, PartID&, RefMessage) override { return REF_SUCCEED; }
    CStr EffectName() override { return CStr("Host Effect"); }
    // Left empty: the tests save this effect and do not render it.
    void ApplyEffect(TimeValue, Bitmap*, RenderGlobalContext*, CheckAbortCallback*) override {}

private:
    ReferenceTarget* ref_ = nullptr;
};

class HostThing : public ReferenceTarget {
public:
    // Saving quotes this name when it refuses the object, so the expected message in the
    // failed-save test depends on it.
    void ClassNameText(CStr& s) override { s = "Host Thing"; }
    RefResult OnReferenceChanged(Interval, ReferenceTarget*, PartID&, RefMessage) override { return REF_SUCCEED; }
};

// Every parameter's keys or value, in order.
std::vector<std::vector<ParamKey>> Contents(IParamBlock& b) {
    // A fixed value is stored as a single key at time 0, so one list type covers both kinds of
    // parameter and two blocks compare with ==. An animatable parameter with one key at 0
    // therefore looks the same as a fixed one of equal value.
    std::vector<std::vector<ParamKey>> all;
    for (int i = 0; i < b.NumParams(); ++i) {
        if (b.IsAnimatable(i)) all.push_back(tarnhost::KeysOf(b, i));
        else all.push_back({{0, *tarnhost::StaticValueOf(b, i)}});
    }
    return all;
}

TEST_F(SceneStoreTest, ASavedSceneLoadsBackWithEveryValueKeyAndItsBaseState) {
    std::string error;
    auto scene = tarnhost::SceneWithEffect(*EffectDesc(), &error);
    ASSERT_NE(scene, nullptr) << error;
    Effect* fx = scene->At(0);
    ASSERT_NE(fx, nullptr);
    // The name and flags belong to the SpecialFX base and not to the parameter block. They travel
    // in the state chunks, 256 for the name and 272 for the flags. The cast is unchecked, so it is
    // valid only for effects derived from SpecialFX.
    auto* base = static_cast<SpecialFX*>(fx);
    base->name = "Plate 12 \"blue\" key";
    // The top bit is set, so flags that were narrowed or cut short on the way would not compare
    // equal.
    base->fxFlags = 0xA5000003;
    IParamBlock* block = BlockOf(*fx);
    ASSERT_NE(block, nullptr);
    block->SetValue(kColor, FrameTime(4), Color(0.1f, 0.7f, 1.0f / 3.0f));
    // The values include a key before frame 0 (frame -2 is tick -320, at 160 ticks a frame), a
    // negative threshold and one above 255. Saving must keep them as they are and not clamp them.
    block->SetValue(kRed, FrameTime(-2), -40);
    block->SetValue(kRed, FrameTime(9), 300);
    block->SetValue(kGreen, FrameTime(1), 17);
    block->SetValue(kIgnoreBg, 0, 1);
    block->SetValue(kAlpha, FrameTime(3), 200);
    block->SetValue(kInvert, 0, 7);
    // Taken before saving, so it records what the live block held and not what the file says.
    const auto want = Contents(*block);

    const std::string text = Save(*scene);
    auto loaded = Load(text);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->Size(), 1u);
    Effect* back = loaded->At(0);
    EXPECT_EQ(back->ClassID(), Class_ID(0x64e53c27, 0x1e6118a0));
    EXPECT_STREQ(static_cast<SpecialFX*>(back)->name.data(), "Plate 12 \"blue\" key");
    EXPECT_EQ(static_cast<SpecialFX*>(back)->fxFlags, 0xA5000003u);
    IParamBlock* backBlock = BlockOf(*back);
    ASSERT_NE(backBlock, nullptr);
    // The first scene is still alive, so the loaded effect must have a block of its own and not
    // share the original.
    EXPECT_NE(backBlock, block);
    EXPECT_EQ(backBlock->GetVersion(), 2u);
    EXPECT_EQ(Contents(*backBlock), want);
    // Replacing the block the effect made for itself must leave one dependent on the file's block.
    // A higher count would mean that loading kept a reference to it.
    EXPECT_EQ(backBlock->DependentCount(), 1) << "held by its effect only";
    // Comparing the whole text also covers what the checks above do not look at one by one.
    EXPECT_EQ(Save(*loaded), text) << "saving the loaded scene gives the same file";
    EXPECT_TRUE(tarnhost::AssertReports().empty());
}

TEST_F(SceneStoreTest, AVersionOneBlockLoadsAsVersionTwoWithItsValuesAndZerosForTheRest) {
    auto scene = Load(kVersionOneScene);
    ASSERT_NE(scene, nullptr);
    IParamBlock* block = BlockOf(*scene->At(0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetVersion(), 2u);
    // The converted block has the seven parameters of the current layout. The ones that version 1
    // did not carry read as zero below.
    ASSERT_EQ(block->NumParams(), 7);
    EXPECT_EQ(tarnhost::KeysOf(*block, kColor), (std::vector<ParamKey>{{0, Color(1, 0, 0)}}));
    EXPECT_EQ(tarnhost::KeysOf(*block, kRed), (std::vector<ParamKey>{{0, 10}}));
    EXPECT_EQ(tarnhost::KeysOf(*block, kBlue), (std::vector<ParamKey>{{0, 30}, {1600, 60}}));
    EXPECT_EQ(tarnhost::KeysOf(*block, kGreen), (std::vector<ParamKey>{{0, 20}}));
    EXPECT_EQ(tarnhost::StaticValueOf(*block, kIgnoreBg), ParamValue(0));
    EXPECT_EQ(tarnhost::ValueAt(*block, kAlpha, 0), ParamValue(0));
    EXPECT_EQ(tarnhost::StaticValueOf(*block, kInvert), ParamValue(0));
    // Loading makes three blocks here: the effect's own, the file's version 1 block and its
    // replacement. One must remain.
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), liveBlocks + 1) << "the old block is gone";

    // The converted block keys: red within 10 (2560) on red, 20 on green, 30 on blue.
    auto bitmap = MakeBitmap(3, 1, [](int x, int) {
        // The key's red is 0xFF00. Pixel 0 is 2559 off, just inside 10 * 256 = 2560, and pixel 1
        // is exactly 2560 off. Pixel 2 matches on red but is 20 * 256 = 5120 off on green.
        const WORD r = x == 0 ? 0xFF00 - 2559 : (x == 1 ? 0xFF00 - 2560 : 0xFF00);
        return BMM_Color_64{r, static_cast<WORD>(x == 2 ? 20 * 256 : 0), 0, 0x1234};
    });
    scene->At(0)->ApplyEffect(0, bitmap.get(), nullptr, nullptr);
    const auto pixels = PixelsOf(*bitmap);
    // A match sets alpha to 0 and a miss sets it to 0xFFFF; neither leaves the starting 0x1234.
    // The limit itself is a miss, and one channel at its limit is enough to miss.
    EXPECT_EQ(pixels[0].a, 0);
    EXPECT_EQ(pixels[1].a, 0xFFFF);
    EXPECT_EQ(pixels[2].a, 0xFFFF) << "green exactly 20 off";

    // Saved again, it is a version-2 scene.
    const json saved = json::parse(Save(*scene));
    // Saving writes the converted block, so the old layout does not return to disk.
    EXPECT_EQ(saved["objects"][1]["version"], 2);
    EXPECT_EQ(saved["objects"][1]["params"].size(), 7u);
}

TEST_F(SceneStoreTest, AnimatedThresholdsKeyDifferentlyAtDifferentFramesAfterLoading) {
    json doc = json::parse(kVersionTwoScene);
    // Key blue throughout; red threshold 2 at frame 0 rising to 202 at frame 10.
    doc["objects"][1]["params"][0]["keys"] = json::parse(R"([{"time": 0, "value": [0, 0, 1]}])");
    // At 160 ticks a frame, tick 1600 is frame 10, so the threshold climbs 200 in ten frames, or
    // 20 a frame on a straight line.
    doc["objects"][1]["params"][1]["keys"] =
        json::parse(R"([{"time": 0, "value": 2}, {"time": 1600, "value": 202}])");
    auto scene = Load(doc.dump());
    ASSERT_NE(scene, nullptr);
    Effect* fx = scene->At(0);
    // 20000 off the key on red matches once the threshold passes 78 (19968 on 16 bits).
    const BMM_Color_64 probe{20000, 0, 0xFF00, 0x1234};
    struct Case {
        long long frame;
        WORD alpha;
    };
    // Frame 3 gives a threshold of 62, or 15872 on 16 bits, so a difference of 20000 is a miss.
    // Frame 4 gives 82, or 20992, and the pixel matches. Frames -5 and 20 lie outside the keys and
    // must agree with the nearer end.
    for (const Case& c : {Case{-5, 0xFFFF}, Case{0, 0xFFFF}, Case{3, 0xFFFF}, Case{4, 0}, Case{10, 0},
                          Case{20, 0}}) {
        // ApplyEffect writes into the bitmap, so each frame starts from a fresh pixel.
        auto bitmap = SolidBitmap(1, 1, probe);
        fx->ApplyEffect(FrameTime(c.frame), bitmap.get(), nullptr, nullptr);
        EXPECT_EQ(PixelsOf(*bitmap)[0].a, c.alpha) << "frame " << c.frame;
    }
}

TEST_F(SceneStoreTest, EffectsSharingABlockStaySharingItThroughARoundTrip) {
    json doc = json::parse(kVersionTwoScene);
    // The copied effect keeps its refs, so both effects point at the block at index 1. The new
    // effect becomes object 2.
    doc["objects"].push_back(doc["objects"][0]);
    doc["effects"] = {0, 2};
    auto scene = Load(doc.dump());
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->Size(), 2u);
    IParamBlock* shared = BlockOf(*scene->At(0));
    EXPECT_EQ(BlockOf(*scene->At(1)), shared);
    // One block with two dependents shows real sharing; two blocks of equal content would have one
    // dependent each.
    EXPECT_EQ(shared->DependentCount(), 2);
    const json saved = json::parse(Save(*scene));
    // Two effects and one block. A block written once per effect would make four objects.
    EXPECT_EQ(saved["objects"].size(), 3u);
    // This relies on the saved order, in which both effects come before the block they share.
    EXPECT_EQ(saved["objects"][0]["refs"], saved["objects"][1]["refs"]);
}

TEST_F(SceneStoreTest, AnUnknownClassIsRefusedAndNothingIsCreated) {
    json doc = json::parse(kVersionTwoScene);
    // One word of the pair is changed and the other kept, so a lookup that compared only the
    // second word would wrongly succeed.
    doc["objects"][0]["classId"] = {"0x12345678", "0x1e6118a0"};
    std::string error;
    EXPECT_EQ(Load(doc.dump(), &error), nullptr);
    EXPECT_EQ(error,
              "objects[0]: no loaded plug-in offers the render effect class (0x12345678, 0x1e6118a0) "
              "(\"Tarnwick Effect\")");
    // With no plug-ins to search, even the undamaged scene has to be refused.
    EXPECT_EQ(tarnhost::LoadSceneFromString(kVersionTwoScene, {}, &error), nullptr);
    EXPECT_NE(error.find("no loaded plug-in offers"), std::string::npos);
}

TEST_F(SceneStoreTest, ALoadFailingHalfwayLeavesNothingBehind) {
    // The effect's own block and then the file's block cannot be made.
    tarnhost::ClearAssertReports();
    tarnhost::FailNextParameterBlocks(2);
    std::string error;
    EXPECT_EQ(Load(kVersionTwoScene, &error), nullptr);
    // The effect is created even though its own block failed. The message names the file's block,
    // object 1, as the one that stopped the load.
    EXPECT_EQ(error, "objects[1]: could not create the parameter block");
    // Drops whatever was reported during the provoked failures, so that it does not show up in a
    // later check that expects no reports.
    tarnhost::ClearAssertReports();
    // TearDown checks that no block survived; the effect made first was deleted with them.
}

TEST_F(SceneStoreTest, MoreReferencesThanTheEffectHasAreRefused) {
    json doc = json::parse(kVersionTwoScene);
    // Both indices are legal, so the document itself parses. The excess shows once the live effect
    // exists and its single reference slot is known.
    doc["objects"][0]["refs"] = {1, 1};
    std::string error;
    EXPECT_EQ(Load(doc.dump(), &error), nullptr);
    EXPECT_EQ(error, "objects[0]: the file gives 2 references, the effect has 1");
}

TEST_F(SceneStoreTest, DamagedBaseStateIsRefused) {
    json doc = json::parse(kVersionTwoScene);
    // The hex is well-formed, so this passes the document checks too and is refused when the
    // effect reads its state.
    doc["objects"][0]["state"][0]["data"] = "09000000";  // a name of 9 bytes with none following
    std::string error;
    EXPECT_EQ(Load(doc.dump(), &error), nullptr);
    EXPECT_EQ(error, "objects[0]: the saved state is damaged: chunk 256 is shorter than the effect reads");
}

// The effect answers success from its Load whatever its base state held; the runtime notices
// the damage itself and refuses the whole file.
TEST_F(SceneStoreTest, DamageTheEffectsLoadPassesOverFailsTheWholeLoad) {
    struct Case {
        const char* what;
        // An index into the effect's state list, not a chunk id: 0 is the name chunk, 256, and 1
        // is the flags chunk, 272.
        int chunk;
        const char* data;
        std::string error;
    };
    const std::string damaged = "objects[0]: the saved state is damaged: ";
    // The hex reads as little-endian words. 03000000410042 is a length of 3 and then the bytes 41
    // 00 42, with a NUL between two letters. 0400 and 0500 are two bytes where the effect reads
    // four.
    const Case cases[] = {
        {"name length ffffffff", 0, "ffffffff",
         damaged + "the name chunk (256) gives a length of 4294967295 bytes, more than a name holds"},
        {"NUL inside the name", 0, "03000000410042", damaged + "the name chunk (256) holds a NUL byte within the name"},
        {"name without its length", 0, "0400", damaged + "chunk 256 is shorter than the effect reads"},
        {"flags of two bytes", 1, "0500", damaged + "chunk 272 is shorter than the effect reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json doc = json::parse(kVersionTwoScene);
        doc["objects"][0]["state"][c.chunk]["data"] = c.data;
        // A second, sound effect loaded first shows nothing of a failed file is kept.
        doc["objects"].push_back(doc["objects"][0]);
        // The copy was made after the damage, so it needs the state of the good scene back.
        doc["objects"][2]["state"] = json::parse(kVersionTwoScene)["objects"][0]["state"];
        doc["effects"] = {2, 0};
        std::string error;
        EXPECT_EQ(Load(doc.dump(), &error), nullptr);
        // The effects list puts object 2 first, yet the message says objects[0]: errors go by the
        // position in the file and not by the order of loading.
        EXPECT_EQ(error, c.error);
        // Checked inside the loop, so that a leak is pinned to its own case instead of showing up
        // at teardown.
        EXPECT_EQ(tarnhost::LiveParameterBlocks(), liveBlocks);
    }
    const std::string path = (dir / "damaged.tscene").string();
    json doc = json::parse(kVersionTwoScene);
    doc["objects"][0]["state"][0]["data"] = "ffffffff";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path) << doc.dump();
    std::string error;
    EXPECT_EQ(tarnhost::LoadSceneFile(path, Plugins(), &error), nullptr);
    EXPECT_EQ(error.rfind(path + ": objects[0]: the saved state is damaged: ", 0), 0u) << error;
}

// The version-1 block of a file is replaced after loading; when its replacement cannot be made
// the file is refused rather than leaving the effect with a block of the old layout.
TEST_F(SceneStoreTest, AnOlderBlockThatCannotBeConvertedFailsTheWholeLoad) {
    // The effect's own block and the file's block are made; the conversion's block is not.
    tarnhost::FailNextParameterBlocks(1, 2);
    std::string error;
    EXPECT_EQ(Load(kVersionOneScene, &error), nullptr);
    EXPECT_EQ(error, "objects[0]: its version 1 parameter block (reference 0) could not be converted to version 2: "
                     "the new block could not be made");
    // The effect and both blocks already made have to go, although the failure came after the
    // file's block was loaded.
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), liveBlocks);
    // Clears any failure still pending, so that the retry tests the file and not the failure
    // switch.
    tarnhost::FailNextParameterBlocks(0);
    EXPECT_NE(Load(kVersionOneScene), nullptr) << "the same file loads once blocks can be made";
}

TEST_F(SceneStoreTest, FilesRoundTripAndErrorsNameTheFile) {
    auto scene = tarnhost::SceneWithEffect(*EffectDesc());
    ASSERT_NE(scene, nullptr);
    const std::string path = (dir / "shot.tscene").string();
    std::string error;
    ASSERT_TRUE(tarnhost::SaveSceneFile(*scene, path, &error)) << error;
    auto loaded = tarnhost::LoadSceneFile(path, Plugins(), &error);
    ASSERT_NE(loaded, nullptr) << error;
    // Compares the two scenes through their saved text, which covers state, references and
    // parameters at once.
    EXPECT_EQ(Save(*loaded), Save(*scene));
    // No temporary is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}), 1);

    const std::string missing = (dir / "nope.tscene").string();
    EXPECT_EQ(tarnhost::LoadSceneFile(missing, Plugins(), &error), nullptr);
    EXPECT_EQ(error, missing + ": cannot open the scene file");

    // Saving does not create missing folders. The test compares the start of the message and
    // leaves the rest open.
    const std::string noFolder = (dir / "no" / "such" / "folder.tscene").string();
    EXPECT_FALSE(tarnhost::SaveSceneFile(*scene, noFolder, &error));
    EXPECT_EQ(error.rfind(noFolder + ": cannot write the scene file", 0), 0u) << error;

    {
        // The text stops before the closing brace. The stream is a temporary, so the file is
        // complete on disk before the load below.
        std::ofstream(dir / "bad.tscene") << "{\"format\": \"tarnwick-scene\"";
    }
    EXPECT_EQ(tarnhost::LoadSceneFile((dir / "bad.tscene").string(), Plugins(), &error), nullptr);
    EXPECT_EQ(error.rfind((dir / "bad.tscene").string() + ": not valid JSON", 0), 0u) << error;
}

TEST_F(SceneStoreTest, ASaveThatFailsLeavesTheOlderFileAsItWas) {
    auto scene = tarnhost::SceneWithEffect(*EffectDesc());
    ASSERT_NE(scene, nullptr);
    const std::string path = (dir / "keep.tscene").string();
    ASSERT_TRUE(tarnhost::SaveSceneFile(*scene, path));
    std::stringstream before;
    // Keeps the bytes of the good file, to be compared after the failed save.
    before << std::ifstream(path).rdbuf();

    // A host effect of the test's own, referencing something scene files cannot hold.
    auto* odd = new HostEffect;
    // From here on the scene frees the effect, as it does with the others it lists, so the test
    // does not delete it.
    ASSERT_TRUE(scene->AddEffect(odd));
    auto* other = new HostThing;
    ASSERT_EQ(odd->MakeRefByID(FOREVER, 0, other), REF_SUCCEED);
    std::string error;
    // The new effect is object 1 in the message, as effects are numbered before the blocks they
    // refer to.
    EXPECT_FALSE(tarnhost::SaveSceneFile(*scene, path, &error));
    EXPECT_EQ(error, path + ": cannot save the scene: object 1 (\"Host Effect\") reference 0 is a "
                     "\"Host Thing\", which scene files cannot hold");
    std::stringstream after;
    after << std::ifstream(path).rdbuf();
    // The refusal must come before the target file is opened for writing, or the earlier scene
    // would be lost.
    EXPECT_EQ(after.str(), before.str());
}

TEST_F(SceneStoreTest, NonFiniteValuesAreRefusedBeforeAnythingIsWritten) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Color colour;
    };
    // Each case puts the bad number in a different colour channel, so a check on one channel alone
    // would let two of them through.
    for (const Case& c : {Case{"NaN", Color(0, nan, 1)}, Case{"infinity", Color(inf, 0, 0)}, Case{"-infinity", Color(0, 0, -inf)}}) {
        SCOPED_TRACE(c.what);
        auto scene = tarnhost::SceneWithEffect(*EffectDesc());
        ASSERT_NE(scene, nullptr);
        // The colour already has an earlier key, so this one at frame 2 is keys[1] in the message.
        BlockOf(*scene->At(0))->SetValue(kColor, FrameTime(2), c.colour);
        const std::string path = (dir / "shot.tscene").string();
        std::string error;
        EXPECT_FALSE(tarnhost::SaveSceneFile(*scene, path, &error));
        EXPECT_EQ(error, path + ": cannot save the scene: objects[1].params[0].keys[1].value: the value is not a finite "
                                "number (NaN or infinity), which scene files cannot hold; set a finite value and save again");
        // The directory is shared by the three cases, so it is still empty at the third only if
        // none of them wrote anything.
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no file and no temporary";
    }
}

// Threads saving to the same file each write a temporary of their own: every save succeeds,
// the file is one of theirs, whole, and no temporary is left.
TEST_F(SceneStoreTest, ConcurrentSavesToOneFileNeverShareATemporary) {
    constexpr int kThreads = 8, kSaves = 20;
    std::vector<std::unique_ptr<tarnhost::Scene>> scenes;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread saves a scene of its own, so the path is the one thing they compete for. The
        // scenes are all made before the first thread starts.
        scenes.push_back(tarnhost::SceneWithEffect(*EffectDesc()));
        ASSERT_NE(scenes.back(), nullptr);
        static_cast<SpecialFX*>(scenes.back()->At(0))->name = ("thread " + std::to_string(i)).c_str();
    }
    const std::string path = (dir / "shared.tscene").string();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while the threads run. Failures
    // are counted in an atomic and checked after the join, which keeps test assertions out of the
    // threads.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < kSaves; ++k)
                if (!tarnhost::SaveSceneFile(*scenes[i], path)) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::string error;
    auto loaded = tarnhost::LoadSceneFile(path, Plugins(), &error);
    ASSERT_NE(loaded, nullptr) << error;
    // Which thread saves last is open, so the test checks for the common start of the names. That
    // the file loads at all shows it is one whole save and not a mixture.
    EXPECT_EQ(std::string(static_cast<SpecialFX*>(loaded->At(0))->name.data()).rfind("thread ", 0), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}), 1);
}

TEST_F(SceneStoreTest, ScenesFreeTheirEffectsAndForgetOnesDeletedElsewhere) {
    auto scene = tarnhost::SceneWithEffect(*EffectDesc());
    ASSERT_NE(scene, nullptr);
    EffectPtr extra = MustMakeEffect();
    // Both the scene and the smart pointer now refer to the effect. That works because the scene
    // drops an effect that is deleted elsewhere, and so does not free it a second time.
    ASSERT_TRUE(scene->AddEffect(extra.get()));
    EXPECT_EQ(scene->Size(), 2u);
    extra.reset();  // deleted by someone else: the scene no longer lists it
    EXPECT_EQ(scene->Size(), 1u);
    EXPECT_FALSE(scene->AddEffect(nullptr));
    // The extra effect took its block with it; the one left belongs to the scene's first effect.
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), liveBlocks + 1);
    // Destroying the scene frees the effects it still lists, and their blocks with them.
    scene.reset();
    EXPECT_EQ(tarnhost::LiveParameterBlocks(), liveBlocks);
}

TEST_F(SceneStoreTest, OnlyRenderEffectClassesMakeScenes) {
    std::string error;
    // The descriptor is a valid class of another family, so the refusal rests on the kind of class
    // and quotes its name.
    EXPECT_EQ(tarnhost::SceneWithEffect(*FilterDesc(), &error), nullptr);
    EXPECT_EQ(error, "\"Tarnwick\" is not a render effect");
}

}  // namespace
}  // namespace tarnwick_test
