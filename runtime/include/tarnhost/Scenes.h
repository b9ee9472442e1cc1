// Scenes: the render effects a host keeps, saved to and loaded from scene files (the format is
// described in SceneDocument.h).
//
//   auto scene = tarnhost::SceneWithEffect(*plugin->Classes()[1], &error);
//   tarnhost::SaveSceneFile(*scene, "shot.tscene", &error);
//   auto loaded = tarnhost::LoadSceneFile("shot.tscene", {plugin.get()}, &error);
//
// Loading creates each effect through its class descriptor with the loading flag set, calls its
// Load with its saved state, restores its references, then runs the post-load callbacks the
// effects registered (converting older parameter blocks, for example) and deletes them. A load
// either succeeds completely or creates nothing that outlives it: on any failure every object
// made so far is deleted again and the error says what failed and where.
//
// A scene holds its effects through references, as any other object would: an effect lives as
// long as the scene or anything else references it, and the scene's end frees whatever nobody
// references any more. The scene must therefore go before the plug-ins that made its effects
// are unloaded. An effect deleted directly drops out of the scene. Scene files cannot hold a
// reference to an effect of the scene itself. Not thread safe: one thread per scene.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ClassDesc.h"
#include "SpecialFX.h"

namespace tarnhost {

class Plugin;

class SceneRefs;
struct SceneDocument;

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene takes the effect over (references it); answers false, taking nothing, for null
    // or when the reference cannot be made.
    bool AddEffect(Effect* effect);
    // The scene's effects, in the order they were added.
    std::vector<Effect*> Effects() const;
    std::size_t Size() const { return Effects().size(); }
    Effect* At(std::size_t i) const;

private:
    std::unique_ptr<SceneRefs> refs_;
};

// A scene holding one new effect of the given class (created without the loading flag). Null,
// with the reason in *error, when the class is not a render effect or its create answers null.
std::unique_ptr<Scene> SceneWithEffect(ClassDesc& effectClass, std::string* error = nullptr);

// The scene file text, or empty with the reason in *error (for example a reference to an object
// the format cannot hold).
std::optional<std::string> SaveSceneToString(const Scene& scene, std::string* error = nullptr);
// Writes the file through a temporary beside it, so a failed save leaves an older file intact.
bool SaveSceneFile(const Scene& scene, const std::string& path, std::string* error = nullptr);

// Loads a scene whose effects come from the given plug-ins. Null with the reason in *error.
std::unique_ptr<Scene> LoadSceneFromString(std::string_view bytes,
                                           const std::vector<const Plugin*>& plugins,
                                           std::string* error = nullptr);
// Loads a scene from a document already parsed (and checked) by ParseSceneDocument, so a
// host making many scenes from one document parses it once.
std::unique_ptr<Scene> LoadScene(const SceneDocument& document, const std::vector<const Plugin*>& plugins,
                                 std::string* error = nullptr);
// As above; errors start with the file's path.
std::unique_ptr<Scene> LoadSceneFile(const std::string& path,
                                     const std::vector<const Plugin*>& plugins,
                                     std::string* error = nullptr);

}  // namespace tarnhost
