// tarnwick configure [--config FILE]: the filter's Control dialog on a stored settings block
// (or the filter's defaults); OK writes the block the filter then holds, Cancel writes nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands/DesktopCommands.h"
#include "commands/DesktopHost.h"
#include "dialogs/QtDialogDriver.h"
#include "outputs/SafeOutput.h"
#include "pipeline/ExitCode.h"
#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Dialogs.h"

namespace tarnwick_desktop {

using namespace tarnwick_engine;

namespace {

// The options `tarnwick key` takes for a block whose key and thresholds OK stored: the same
// dialog with these values and OK stores this very block.
std::string AsKeyOptions(const FilterBlock& b) {
    // Each key channel is a 16-bit little-endian word, so its high byte is the second one. Key
    // value 16 is stored as 0x10FF, in bytes FF 10, and this returns 16.
    auto word = [&](std::size_t at) { return static_cast<int>(b[at + 1]); };  // a key's high byte
    auto high = [&](std::size_t at) {  // a threshold's 0..255 value, as the dialog shows it
        std::int32_t v;
        // Copied rather than read through a cast pointer, because a byte array need not be aligned
        // for a 32-bit value. Threshold 40 is stored as (40 << 8) | 0xFF = 10495, and the shift
        // gives 40 back.
        std::memcpy(&v, b.data() + at, sizeof v);
        return v >> 8;
    };
    return "--key " + std::to_string(word(4)) + "," + std::to_string(word(6)) + "," + std::to_string(word(8)) +
           " --threshold " + std::to_string(high(12)) + "," + std::to_string(high(16)) + "," +
           std::to_string(high(20));
}

bool FolderWritable(const std::string& file, std::string* error) {
    // The folder is tested and not the file, which need not exist yet. A bare name such as
    // shot.tflt has an empty parent, which stands for the current folder.
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        *error = file + ": the folder " + folder.string() + " does not exist";
        return false;
    }
    // Only an early answer: the folder can change while the dialog is open, so the write itself
    // still reports its own errors.
    if (access(folder.c_str(), W_OK) != 0) {
        *error = file + ": cannot write in the folder " + folder.string();
        return false;
    }
    return true;
}

}  // namespace

int RunConfigure(const ConfigureOptions& o) {
    std::string error;
    auto host = DesktopHost::Open(o.plugin, &error);
    if (!host) {
        std::fprintf(stderr, "tarnwick configure: %s\n", error.c_str());
        return kExitFailed;
    }
    FilterKeySettings settings;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a missing target counts as existing and
    // is passed on to be read, rather than being treated as a new file that starts from the
    // defaults.
    if (o.config && std::filesystem::exists(std::filesystem::symlink_status(*o.config, ec))) settings.configFile = o.config;
    // Done before the dialog opens, so nobody edits settings that then cannot be stored.
    if (o.config && !FolderWritable(*o.config, &error)) {
        std::fprintf(stderr, "tarnwick configure: %s\n", error.c_str());
        return kExitUsage;
    }
    auto stored = BuildFilterBlock(host->Plugin(), settings, &error);
    if (!stored) {
        std::fprintf(stderr, "tarnwick configure: %s\n", error.c_str());
        return kExitFailed;
    }
    FilterPtr filter = NewFilter(host->Plugin());
    if (!filter || !filter->ReadConfig(stored->data())) {
        std::fprintf(stderr, "tarnwick configure: %s\n",
                     ModuleProblem(host->Plugin(), "its filter did not take its own settings block").c_str());
        return kExitFailed;
    }
    QtDialogDriver driver;
    int answer;
    {
        tarnhost::ScopedDialogDriver use(driver);
        answer = filter->OpenControlDialog(host->Window());
    }
    if (answer == -1) {
        std::fprintf(stderr, "tarnwick configure: %s\n",
                     ModuleProblem(host->Plugin(), "the Control dialog could not be opened: " +
                                                       tarnhost::LastDialogError()).c_str());
        return kExitFailed;
    }
    // -1 was handled above, so whatever is not OK counts as a cancel. It has its own exit code,
    // which lets a script tell it from a failure.
    if (answer != 1) {
        std::fprintf(stderr, "tarnwick configure: cancelled; nothing was written\n");
        return kExitCancelled;
    }
    // The result is asked from the filter, since stored still holds the block from before the
    // dialog.
    FilterBlock block{};
    if (!filter->WriteConfig(block.data())) {
        std::fprintf(stderr, "tarnwick configure: %s\n",
                     ModuleProblem(host->Plugin(), "its filter did not hand over its settings block").c_str());
        return kExitFailed;
    }
    if (o.config) {
        // The length is given explicitly because the block is binary and a zero byte must not end
        // it.
        const std::string bytes(reinterpret_cast<const char*>(block.data()), block.size());
        if (!WriteFileSafely(*o.config, bytes, true, &error)) {
            std::fprintf(stderr, "tarnwick configure: %s\n", error.c_str());
            return kExitFailed;
        }
        std::printf("Wrote %s: %s\n", o.config->c_str(), DescribeFilterBlock(block).c_str());
    } else {
        // Without --config nothing is written to disk; the settings are printed as options for
        // tarnwick key.
        std::printf("%s; as options: %s\n", DescribeFilterBlock(block).c_str(), AsKeyOptions(block).c_str());
    }
    return kExitOk;
}

}  // namespace tarnwick_desktop
