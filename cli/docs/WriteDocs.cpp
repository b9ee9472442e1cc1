#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "CommandDocs.h"
#include "WindowedCommands.h"

namespace tarnwick_cli::docs {

int WriteDocs(const CLI::App& app, const std::string& folder, const std::string& version,
              const std::string& environment, const ValueWords& words) {
    namespace fs = std::filesystem;
    CommandDoc tool = Describe(app, words);
    // The windowed commands are the tool's commands too, from the table tarnwick-desktop parses.
    CommandDoc desktop{"tarnwick", tarnwick_optiondefs::kWindowedDescription, tarnwick_optiondefs::kWindowedFooter, {}, {}};
    for (const auto& def : tarnwick_optiondefs::WindowedCommands()) desktop.commands.push_back(Describe(def, words));
    tool.commands.insert(tool.commands.end(), desktop.commands.begin(), desktop.commands.end());
    auto windowed = [&](const std::string& page) {
        for (const auto& c : desktop.commands)
            if (page == tool.name + "-" + c.name + ".1") return true;
        return false;
    };
    std::vector<std::pair<fs::path, std::string>> files;
    // Pages of commands that are gone must not stay behind to be installed.
    std::error_code ignored;
    for (const char* sub : {"man", "man-desktop", "completions"}) fs::remove_all(fs::path(folder) / sub, ignored);
    for (auto& [name, text] : ManPages(tool, version, environment))
        files.emplace_back(fs::path(windowed(name) ? "man-desktop/man1" : "man/man1") / name, text);
    files.emplace_back("man-desktop/man1/tarnwick-desktop.1", HandOverPage("tarnwick-desktop", desktop, tool, version));
    files.emplace_back("completions/" + tool.name + ".bash", BashCompletion(tool));
    files.emplace_back("completions/_" + tool.name, ZshCompletion(tool));
    files.emplace_back("completions/" + tool.name + ".fish", FishCompletion(tool));
    for (const auto& [relative, text] : files) {
        const fs::path path = fs::path(folder) / relative;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "tarnwick: %s: cannot write: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}

}  // namespace tarnwick_cli::docs
