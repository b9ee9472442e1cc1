#include "FilterBlock.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "PluginHost.h"
#include "resources/resource.h"
#include "tarnhost/DialogDriver.h"
#include "tarnhost/Dialogs.h"
#include "tarnhost/Windows.h"

namespace tarnwick_cli {
namespace {

// Copied with memcpy because a byte array promises no alignment for wider types. The caller keeps
// `at` plus the value's size within the block.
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
    // A folder opens like a file and fails only when read, with an exception from the stream.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        *error = path + ": is a folder, not a filter settings block";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the filter settings: " + std::strerror(errno);
        return false;
    }
    std::vector<char> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        *error = path + ": cannot read the filter settings";
        return false;
    }
    const DWORD size = filter.ConfigSize();
    if (bytes.size() != size) {
        *error = path + ": not a filter settings block (" + std::to_string(bytes.size()) +
                 " bytes; a block has " + std::to_string(size) + ")";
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
        *error = "the plug-in did not create its filter";
        return std::nullopt;
    }
    if (filter->ConfigSize() != kFilterBlockSize) {
        *error = "the plug-in's filter keeps a " + std::to_string(filter->ConfigSize()) +
                 "-byte settings block; this tool knows the 24-byte one";
        return std::nullopt;
    }
    if (settings.configFile && !ReadStoredBlock(*filter, *settings.configFile, error)) return std::nullopt;

    if (settings.key || settings.threshold) {
        tarnhost::ScriptedDialogDriver script;
        if (settings.key) {
            const Rgb8& k = *settings.key;
            script.PickColor(IDC_KEY_SWATCH, RGB(k[0], k[1], k[2]));
        }
        if (settings.threshold) {
            const Rgb8& t = *settings.threshold;
            script.SetSpinner(IDC_RED_SPIN, t[0]).SetSpinner(IDC_GREEN_SPIN, t[1]).SetSpinner(IDC_BLUE_SPIN, t[2]);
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
            *error = "the filter's Control dialog did not take the key settings: " + why;
            return std::nullopt;
        }
    }
    FilterBlock block{};
    if (!filter->WriteConfig(block.data())) {
        *error = "the plug-in's filter did not hand over its settings block";
        return std::nullopt;
    }
    return block;
}

std::string DescribeFilterBlock(const FilterBlock& b) {
    std::ostringstream s;
    s << "key " << (Word16At(b, 4) >> 8) << "," << (Word16At(b, 6) >> 8) << "," << (Word16At(b, 8) >> 8)
      << ", threshold " << (Int32At(b, 12) >> 8) << "," << (Int32At(b, 16) >> 8) << "," << (Int32At(b, 20) >> 8);
    return s.str();
}

}  // namespace tarnwick_cli
