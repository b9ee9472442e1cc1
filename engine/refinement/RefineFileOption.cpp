#include "refinement/RefineFileOption.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "pipeline/ExitCode.h"
#include "refine/RefineFile.h"

namespace tarnwick_engine {
namespace {

// Refine files are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxRefineFile = 1 << 20;

}  // namespace

int ReadRefineFileOption(const std::string& path, bool keyRule, tarnwick_refine::RefineSettings* s,
                         std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "--refine-file " + path + ": cannot be read (" + std::strerror(errno) + ")";
        return kExitFailed;
    }
    std::string text(kMaxRefineFile + 1, '\0');
    f.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(f.gcount()));
    std::string why;
    if (text.size() > kMaxRefineFile) why = "larger than 1 MiB, so not a refinement settings file";
    else if (tarnwick_refine::ParseRefineSettings(text, s, &why)) why.clear();
    else if (why.empty()) why = "not a refinement settings file";
    if (!why.empty()) {
        *error = "--refine-file " + path + ": " + why + "; write one with --save-refine";
        return kExitFailed;
    }
    if (!keyRule && s->ChangesKey()) {
        *error = "--refine-file " + path +
                 ": softness, screen_light and distance belong to the filter's key; the effect keys by its own rule";
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace tarnwick_engine
