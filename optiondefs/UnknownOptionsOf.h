// UnknownOptions for a command of a CLI11 parser: the options it knows in both spellings, and
// the arguments after the command's own name. Header only, so that the option table stays free
// of any parser library; both front ends that include it link CLI11.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "UnknownOptions.h"

namespace tarnwick_optiondefs {

inline std::string UnknownOptionsOf(const CLI::App& command, int argc, char** argv) {
    std::vector<std::string> known;
    for (const CLI::Option* o : command.get_options()) {
        for (const auto& l : o->get_lnames()) known.push_back("--" + l);
        for (const auto& n : o->get_snames()) known.push_back("-" + n);
    }
    int from = 1;
    while (from < argc && command.get_name() != argv[from]) ++from;
    return UnknownOptions(known, argc, argv, from + 1);
}

}  // namespace tarnwick_optiondefs
