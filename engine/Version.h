// The project's version, from the build (CMake's project version).
#pragma once

namespace tarnwick_engine {

inline constexpr const char* kTarnwickVersion = TARNWICK_VERSION;

}  // namespace tarnwick_engine
