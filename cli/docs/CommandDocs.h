// The command line as data, read from the parser's own definitions (the same commands, options
// and texts --help prints), and the man pages and shell completions written from it, so that
// none of them can say something --help does not.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace CLI {
class App;
}
namespace tarnwick_optiondefs {
struct CommandDef;
}

namespace tarnwick_cli::docs {

// What an option's value names, for completion.
enum class ValueKind {
    None,   // a flag
    Image,  // an image file or frame pattern
    File,   // any other file
    Text,   // a number, colour, range...
    ColourSpace,  // a colour space: those of $OCIO's config, or the built-in set
};

struct OptionDoc {
    std::vector<std::string> names;  // "-o", "--output"; a positional's own name ("IN")
    std::string valueName;           // "OUT", "FILE"; empty for a flag
    std::string description;
    bool positional = false;
    bool required = false;
    bool repeatable = false;  // may be given more than once
    ValueKind kind = ValueKind::None;
    std::vector<std::string> values;  // the words a completion offers, where the value is one of a set
};

// Option name ("--depth") to the words its value may be, from the tables the parsers check.
using ValueWords = std::map<std::string, std::vector<std::string>>;

struct CommandDoc {
    std::string name;  // "tarnwick", "key"
    std::string description;
    std::string footer;
    std::vector<OptionDoc> options;  // as --help lists them; positionals among them
    std::vector<CommandDoc> commands;
};

// Every command and option --help shows (hidden ones are left out).
CommandDoc Describe(const CLI::App& app, const ValueWords& words = {});

// A windowed command (run by tarnwick-desktop) from the table its parser is built from.
CommandDoc Describe(const tarnwick_optiondefs::CommandDef& command, const ValueWords& words = {});

// The files a completion offers for ValueKind::Image: the extensions of the formats tarnwick
// reads and writes, lower case, without the dot.
const std::vector<std::string>& ImageExtensions();

// Man pages: "tarnwick.1", then "tarnwick-<command>.1" for each command. Each is (file, text).
// `environment` is the ENVIRONMENT section of the tool's page.
std::vector<std::pair<std::string, std::string>> ManPages(const CommandDoc& tool, const std::string& version,
                                                          const std::string& environment);

// The page of the program the windowed commands are handed over to ("tarnwick-desktop"), which
// points at their pages. `program` has the windowed commands as its commands.
std::string HandOverPage(const std::string& page, const CommandDoc& program, const CommandDoc& tool,
                         const std::string& version);

std::string BashCompletion(const CommandDoc& tool);
std::string ZshCompletion(const CommandDoc& tool);
std::string FishCompletion(const CommandDoc& tool);

// Writes man/man1/*.1 (the tool and its own commands), man-desktop/man1/*.1 (the windowed
// commands and tarnwick-desktop, installed with that program) and
// completions/{tarnwick.bash,_tarnwick,tarnwick.fish} (every command) under `folder`.
// Answers the process exit code, with a message on stderr when a file cannot be written.
int WriteDocs(const CLI::App& app, const std::string& folder, const std::string& version,
              const std::string& environment, const ValueWords& words);

}  // namespace tarnwick_cli::docs
