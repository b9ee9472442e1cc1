// Reading a scene file whole and putting a new one in place in one step, with the platform's
// file API: PosixSceneFiles.cpp on Linux, win32/SceneFiles.cpp on Windows.
#pragma once

#include <string>
#include <string_view>

namespace tarnhost {

enum class SceneFileRead { Done, IsFolder, CannotOpen, CannotRead };

// The whole file into `bytes`.
SceneFileRead ReadSceneFileBytes(const std::string& path, std::string& bytes);

enum class SceneFileWrite { Done, CannotWriteTemporary, CannotReplace };

// Writes `bytes` to a new temporary beside `path` (never over another file) and moves it over
// `path` in one step. On failure `path` is as it was and no temporary is left; for
// CannotReplace *why says what the system answered.
SceneFileWrite ReplaceSceneFile(const std::string& path, std::string_view bytes, std::string* why);

}  // namespace tarnhost
