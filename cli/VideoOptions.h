// The options of video inputs and outputs, shared by key, composite and effect.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "Commands.h"

namespace tarnwick_cli {

void AddVideoOptions(CLI::App& app, ImageCommandOptions& o);
// What --codec takes, in the codec table's order.
std::vector<std::string> VideoCodecNames();
// What the commands' footers say about video.
extern const char* const kVideoHelp;

}  // namespace tarnwick_cli
