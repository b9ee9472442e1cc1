#include "plugin_host/FilterBlock.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "plugin_host/FilterControls.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/DialogDriver.h"
#include "tarnhost/Dialogs.h"
#include "tarnhost/Windows.h"

namespace tarnwick_engine {
namespace {

std::int32_t Int32At(const FilterBlock& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

std::uint16_t Word16At(const FilterBlock& b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

bool ReadStoredBlock(ImageFilter& filter, const std::string& path, std::string* error) {
    // The size first: a block is a few bytes, and whatever else was named (a folder, a device,
    // a large file) is refused before it is read.
    const DWORD size = filter.ConfigSize();
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) {
        *error = path + ": is a folder, not a filter settings block";
        return false;
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        *error = path + ": not a filter settings block (not a regular file)";
        return false;
    }
    const auto bytesInFile = std::filesystem::file_size(path, ec);
    if (!ec && bytesInFile != size) {
        *error = path + ": not a filter settings block (" + std::to_string(bytesInFile) + " bytes; a block has " +
                 std::to_string(size) + ")";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the filter settings: " + std::strerror(errno);
        return false;
    }
    std::vector<char> bytes(size + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
        *error = path + ": cannot read the filter settings";
        return false;
    }
    if (got != size) {
        *error = path + ": not a filter settings block (" + std::to_string(got) + " bytes; a block has " +
                 std::to_string(size) + ")";
        return false;
    }
    if (!filter.ReadConfig(bytes.data())) {
        std::int32_t version;
        std::memcpy(&version, bytes.data(), sizeof version);
        *error = path + ": the filter refused this settings block (version " + std::to_string(version) +
                 "; the filter reads version 100)";
        return false;
    }
    return true;
}

}  // namespace

std::optional<FilterBlock> BuildFilterBlock(const tarnhost::Plugin& plugin, const FilterKeySettings& settings,
                                            std::string* error) {
    FilterPtr filter = NewFilter(plugin);
    if (!filter) {
        *error = ModuleProblem(plugin, "the module did not create its filter");
        return std::nullopt;
    }
    if (filter->ConfigSize() != kFilterBlockSize) {
        *error = ModuleProblem(plugin, "its filter keeps a " + std::to_string(filter->ConfigSize()) +
                                           "-byte settings block; tarnwick knows the 24-byte one");
        return std::nullopt;
    }
    if (settings.configFile && !ReadStoredBlock(*filter, *settings.configFile, error)) return std::nullopt;

    if (settings.key || settings.threshold) {
        tarnhost::ScriptedDialogDriver script;
        if (settings.key) {
            const Rgb8& k = *settings.key;
            script.PickColor(kKeySwatchControl, RGB(k[0], k[1], k[2]));
        }
        if (settings.threshold) {
            const Rgb8& t = *settings.threshold;
            script.SetSpinner(kRedSpinnerControl, t[0])
                .SetSpinner(kGreenSpinnerControl, t[1])
                .SetSpinner(kBlueSpinnerControl, t[2]);
        }
        script.Click(IDOK);
        HWND host = tarnhost::CreateHostWindow(&tarnhost::DefWindowProc, "tarnwick");
        INT_PTR answer;
        {
            tarnhost::ScopedDialogDriver use(script);
            answer = filter->OpenControlDialog(host);
        }
        tarnhost::DestroyWindow(host);
        if (answer != 1 || !script.Succeeded()) {
            std::string why = !script.Succeeded() ? script.Error() : tarnhost::LastDialogError();
            if (why.empty()) why = "it answered " + std::to_string(answer) + " instead of OK";
            *error = ModuleProblem(plugin, "the filter's Control dialog did not take the key settings: " + why);
            return std::nullopt;
        }
    }
    FilterBlock block{};
    if (!filter->WriteConfig(block.data())) {
        *error = ModuleProblem(plugin, "its filter did not hand over its settings block");
        return std::nullopt;
    }
    return block;
}

std::string DescribeFilterBlock(const FilterBlock& b) {
    std::ostringstream s;
    s << "key " << (Word16At(b, 4) >> 8) << "," << (Word16At(b, 6) >> 8) << "," << (Word16At(b, 8) >> 8)
      << " and thresholds " << (Int32At(b, 12) >> 8) << "," << (Int32At(b, 16) >> 8) << "," << (Int32At(b, 20) >> 8)
      << " on the 0..255 scale";
    return s.str();
}

}  // namespace tarnwick_engine
