#include "refinement/RefineFileOption.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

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
    if (!keyRule) {
        // The filter's key's settings, refused rather than read and left unused: the effect's
        // pass keys by its own rule and sets every pixel's alpha (tarnwick effect has no
        // --softness, --screen-light, --distance or --keep-alpha either).
        const tarnwick_refine::RefineSettings plain;
        std::vector<std::string> keys;
        if (s->softness != plain.softness) keys.push_back("\"softness\"");
        if (s->lightLo != plain.lightLo || s->lightHi != plain.lightHi) keys.push_back("\"screen_light\"");
        if (s->distance != plain.distance) keys.push_back("\"distance\"");
        if (s->keepAlpha != plain.keepAlpha) keys.push_back("\"keep_alpha\"");
        if (!keys.empty()) {
            std::string named = keys[0];
            for (std::size_t i = 1; i < keys.size(); ++i) named += (i + 1 == keys.size() ? " and " : ", ") + keys[i];
            *error = "--refine-file " + path + ": " + named + (keys.size() == 1 ? " belongs" : " belong") +
                     " to the filter's key; the effect keys by its own rule and sets every pixel's alpha, so it "
                     "takes only despill, cleanup and the mattes (take " + (keys.size() == 1 ? "it" : "them") +
                     " out of the file, or set " + (keys.size() == 1 ? "it" : "them") + " to the default)";
            return kExitUsage;
        }
    }
    return kExitOk;
}

}  // namespace tarnwick_engine
