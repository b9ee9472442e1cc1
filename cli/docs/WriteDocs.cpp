/*
 * Describes the parser once, renders the man pages and the three shell completions from that
 * description, and writes them under one folder. Old output is removed first, and all texts are
 * built in memory before any file is opened.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "CommandDocs.h"

namespace tarnwick_cli::docs {

int WriteDocs(const CLI::App& app, const std::string& folder, const std::string& version,
              const std::string& environment) {
    namespace fs = std::filesystem;
    const CommandDoc tool = Describe(app);
    std::vector<std::pair<fs::path, std::string>> files;
    // Pages of commands that are gone must not stay behind to be installed.
    std::error_code ignored;
    // Only these two subfolders are cleared, so anything else in the folder survives.
    fs::remove_all(fs::path(folder) / "man", ignored);
    fs::remove_all(fs::path(folder) / "completions", ignored);
    for (auto& [name, text] : ManPages(tool, version, environment)) files.emplace_back(fs::path("man/man1") / name, text);
    files.emplace_back("completions/" + tool.name + ".bash", BashCompletion(tool));
    files.emplace_back("completions/_" + tool.name, ZshCompletion(tool));
    files.emplace_back("completions/" + tool.name + ".fish", FishCompletion(tool));
    for (const auto& [relative, text] : files) {
        const fs::path path = fs::path(folder) / relative;
        std::error_code ec;
        // This error code is not examined: if the folder is missing, opening the file fails and
        // the check below reports it.
        fs::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing before the test flushes the buffer, so a late write failure, such as a full
        // disk, also sets the stream's state.
        out.close();
        if (!out) {
            std::fprintf(stderr, "tarnwick: %s: cannot write: %s\n", path.c_str(), std::strerror(errno));
            // Stops at the first failure, leaving the files already written in place.
            return 1;
        }
    }
    return 0;
}

}  // namespace tarnwick_cli::docs
