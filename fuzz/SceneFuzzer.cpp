// The scene loader: any bytes as a scene file, read as plain data and loaded into live effects
// made by the loaded plug-in, which then key a small frame.
//
// Checked: a document that parses writes back to a text that parses to the same document and
// passes the consistency check; a refused one says why; a scene that loads saves, loads again
// and saves to the same text (older blocks are converted on the first load only); a failed
// load says why; no effect is left behind either way (the leak checker watches).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "FuzzPlugin.h"
#include "tarnhost/Bitmaps.h"
#include "tarnhost/SceneDocument.h"
#include "tarnhost/Scenes.h"

namespace {

using tarnwick_fuzz::Fail;

void AsDocument(std::string_view text) {
    auto parsed = tarnhost::ParseSceneDocument(text);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        if (error->empty()) Fail("a scene document was refused without a message");
        return;
    }
    const auto& document = std::get<tarnhost::SceneDocument>(parsed);
    if (auto why = tarnhost::CheckSceneDocument(document)) Fail("a parsed document fails its check");
    const std::string written = tarnhost::WriteSceneDocument(document);
    auto again = tarnhost::ParseSceneDocument(written);
    if (!std::holds_alternative<tarnhost::SceneDocument>(again))
        Fail("a written document does not parse");
    if (!(std::get<tarnhost::SceneDocument>(again) == document))
        Fail("a document changed on its way through a file");
}

void KeyAFrame(tarnhost::Scene& scene) {
    for (Effect* effect : scene.Effects()) {
        auto bitmap = tarnhost::CreateBitmap(3, 2);
        BMM_Color_64* px = tarnhost::Pixels(*bitmap);
        for (int i = 0; i < 6; ++i) px[i] = {WORD(i * 0x3000), 0x100, 0xFF00, WORD(i)};
        for (TimeValue t : {0, 800, -160, TIME_PosInfinity, TIME_NegInfinity}) effect->ApplyEffect(t, bitmap.get(), nullptr, nullptr);
    }
}

void AsScene(std::string_view text) {
    const std::vector<const tarnhost::Plugin*> plugins{&tarnwick_fuzz::LoadedPlugin()};
    std::string error;
    auto scene = tarnhost::LoadSceneFromString(text, plugins, &error);
    if (scene == nullptr) {
        if (error.empty()) Fail("a scene was refused without a message");
        return;
    }
    KeyAFrame(*scene);
    auto saved = tarnhost::SaveSceneToString(*scene, &error);
    if (!saved) Fail("a loaded scene cannot be saved");
    auto reloaded = tarnhost::LoadSceneFromString(*saved, plugins, &error);
    if (reloaded == nullptr) Fail("a saved scene does not load");
    if (reloaded->Size() != scene->Size()) Fail("a saved scene lost effects");
    auto resaved = tarnhost::SaveSceneToString(*reloaded, &error);
    if (!resaved || *resaved != *saved) Fail("a scene changed between two saves");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarnwick_fuzz::LoadedPlugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input, so a read past the end is caught.
    const std::string text(reinterpret_cast<const char*>(data), size);
    AsDocument(text);
    AsScene(text);
    return 0;
}
