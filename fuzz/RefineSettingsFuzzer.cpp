// The refinement settings file's reader (--refine-file, the viewer's saved settings), given any
// bytes.
//
// Checked: it answers settings or a message, never both and never an empty message; settings
// it accepts pass the options' own checks and read back the same once written out.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "refine/RefineFile.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick_refine;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RefineSettings s;
    std::string error;
    if (!ParseRefineSettings(text, &s, &error)) {
        if (error.empty()) Fail("refused without a message");
        if (!(s == RefineSettings{})) Fail("a refused file changed the settings");
        return 0;
    }
    if (!error.empty()) Fail("accepted with a message");
    if (!CheckRefineSettings(s).empty()) Fail("accepted settings the options refuse");
    RefineSettings back;
    if (!ParseRefineSettings(RefineSettingsJson(s), &back, &error) || !(back == s))
        Fail("accepted settings do not read back the same");
    return 0;
}
