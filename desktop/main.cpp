// tarnwick-desktop: tarnwick's windowed commands (configure, about, edit, view). tarnwick hands
// these commands over to this program, so that only they load Qt. Their options come from the
// table in optiondefs/, from which the man pages and completions are written too.
#include <CLI/CLI.hpp>

#include <QApplication>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "UnknownOptionsOf.h"
#include "WindowedCommands.h"
#include "commands/DesktopCommands.h"
#include "commands/DisplayCheck.h"
#include "pipeline/ExitCode.h"

using namespace tarnwick_desktop;

namespace {

// Each command's parsed values by option name ("--config", "IN"); flags hold "1" when given.
using Values = std::map<std::string, std::optional<std::string>>;

// The parser of one command, built from its row of the shared table.
CLI::App* AddCommand(CLI::App& app, const tarnwick_optiondefs::CommandDef& def, Values& values) {
    CLI::App* command = app.add_subcommand(def.name, def.description);
    command->footer(def.footer);
    std::map<std::string, CLI::Option*> made;
    for (const auto& o : def.options) {
        std::optional<std::string>& into = values[o.name];
        CLI::Option* option;
        if (!o.valueName) {
            option = command->add_flag_callback(o.name, [&into] { into = "1"; }, o.help);
        } else {
            option = command->add_option(o.name, into, o.help);
            if (o.name[0] == '-') option->option_text(o.valueName);
        }
        if (o.required) option->required();
        made[o.name] = option;
    }
    for (const auto& o : def.options)
        if (o.excludes) made.at(o.name)->excludes(made.at(o.excludes));
    return command;
}

// A command's positional arguments and options, as its usage line shows them.
std::string UsageOf(const CLI::App& command) {
    std::string line;
    for (const CLI::Option* o : command.get_options()) {
        if (o->get_name() == "--help") continue;
        const std::string name = o->get_positional() ? o->get_name() : o->get_name() + " " + o->get_option_text();
        line += (line.empty() ? "" : " ") + (o->get_required() ? name : "[" + name + "]");
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{tarnwick_optiondefs::kWindowedDescription};
    app.name("tarnwick");
    app.require_subcommand(1);
    app.footer(tarnwick_optiondefs::kWindowedFooter);
    std::map<std::string, Values> values;
    std::map<std::string, CLI::App*> commands;
    for (const auto& def : tarnwick_optiondefs::WindowedCommands())
        commands[def.name] = AddCommand(app, def, values[def.name]);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Wrong options are exit 2, as for the tool's other commands, not CLI11's own codes.
        const auto given = app.get_subcommands();
        const std::string command = given.empty() ? "" : " " + given.front()->get_name();
        // An option the command does not know is worded as the tool's other commands word it.
        std::string message = e.what();
        if (!given.empty()) {
            const std::string unknown = tarnwick_optiondefs::UnknownOptionsOf(*given.front(), argc, argv);
            if (!unknown.empty()) message = unknown;
        }
        std::fprintf(stderr, "tarnwick%s: %s\n%s(tarnwick%s --help lists its options)\n", command.c_str(), message.c_str(),
                     given.empty() ? "" : ("Usage: tarnwick" + command + " " + UsageOf(*given.front()) + "\n").c_str(),
                     command.c_str());
        return tarnwick_engine::kExitUsage;
    }

    if (const auto missing = MissingDisplay()) {
        std::fprintf(stderr, "tarnwick %s: %s\n", app.get_subcommands().front()->get_name().c_str(), missing->c_str());
        return tarnwick_engine::kExitFailed;
    }
    QApplication qt(argc, argv);
    QApplication::setApplicationName("tarnwick");
    try {
        if (*commands.at("configure")) {
            Values& v = values["configure"];
            return RunConfigure({v["--config"], v["--plugin"]});
        }
        if (*commands.at("about")) return RunAbout({values["about"]["--plugin"]});
        if (*commands.at("edit")) {
            Values& v = values["edit"];
            return RunEdit({v["SCENE"].value_or(""), v["--frame"], v["--plugin"]});
        }
        if (*commands.at("view")) {
            Values& v = values["view"];
            return RunView({v["IN"].value_or(""), v["--config"], v["--scene"], v["--frames"], v["--plugin"],
                            v["--screenshot"], v["--rate"], v["--cache-memory"], v["--refine-file"]});
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tarnwick: out of memory\n");
        return tarnwick_engine::kExitFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnwick: %s\n", e.what());
        return tarnwick_engine::kExitFailed;
    }
    return tarnwick_engine::kExitUsage;
}
