// bash, zsh and fish completion from the command line's own definitions: the commands, each
// command's options (and which take a value), image files for the values that are images, and
// the words of values that are one of a set (--depth, --codec, ...), and colour spaces for the
// values that are spaces (as `tarnwick --list-colorspaces` lists them: those of $OCIO's config,
// or the built-in set).
#include <algorithm>
#include <sstream>

#include "CommandDocs.h"

namespace tarnwick_cli::docs {
namespace {

std::string Join(const std::vector<std::string>& words, const std::string& between = " ") {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : between) + w;
    return s;
}

std::vector<std::string> OptionNames(const CommandDoc& c, bool valued, ValueKind kind = ValueKind::None,
                                     bool anyKind = true) {
    std::vector<std::string> names;
    for (const auto& o : c.options) {
        if (o.positional || o.valueName.empty() != !valued) continue;
        if (!anyKind && o.kind != kind) continue;
        names.insert(names.end(), o.names.begin(), o.names.end());
    }
    return names;
}

// Single-quoted for the shells: ' becomes '\''.
std::string Quoted(const std::string& text) {
    std::string s = "'";
    for (char c : text) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

// The first sentence of a help text, for the short descriptions the shells show.
std::string Short(const std::string& text) {
    std::string s = text.substr(0, text.find('\n'));
    if (const auto stop = s.find("; "); stop != std::string::npos) {
        s.resize(stop);
        // A sentence cut inside "(default: ...; ...)" closes what it opened.
        const auto open = std::count(s.begin(), s.end(), '('), closed = std::count(s.begin(), s.end(), ')');
        if (open > closed) s.append(std::size_t(open - closed), ')');
    }
    return s;
}

// Each option name whose value is one of a set, with the set (the same name has the same set in
// every command).
std::vector<std::pair<std::string, std::vector<std::string>>> WordOptions(const CommandDoc& tool) {
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    for (const auto& c : tool.commands)
        for (const auto& o : c.options) {
            if (o.values.empty()) continue;
            for (const auto& n : o.names)
                if (std::none_of(found.begin(), found.end(), [&](const auto& f) { return f.first == n; }))
                    found.emplace_back(n, o.values);
        }
    return found;
}

}  // namespace

std::string BashCompletion(const CommandDoc& tool) {
    std::vector<std::string> commands;
    for (const auto& c : tool.commands) commands.push_back(c.name);
    std::ostringstream s;
    s << "# bash completion for " << tool.name << " (generated from its --help; do not edit)\n"
      << "_" << tool.name << "_images() {\n"
      << "  local f lower\n"
      << "  while IFS= read -r f; do\n"
      << "    if [[ -d $f ]]; then COMPREPLY+=(\"$f/\"); continue; fi\n"
      << "    lower=${f,,}\n"
      << "    case $lower in\n"
      << "      " << [] {
             std::string alts;
             for (const auto& e : ImageExtensions()) alts += (alts.empty() ? "" : "|") + ("*." + e);
             return alts;
         }() << ") COMPREPLY+=(\"$f\") ;;\n"
      << "    esac\n"
      << "  done < <(compgen -f -- \"$1\")\n"
      << "}\n\n"
      << "_" << tool.name << "_words() {\n"
      << "  case $1 in\n";
    for (const auto& [name, words] : WordOptions(tool)) s << "    " << name << ") echo " << Quoted(Join(words)) << " ;;\n";
    s << "  esac\n"
      << "}\n\n"
      << "_" << tool.name << "_spaces() {\n"
      << "  local IFS=$'\\n'\n"
      << "  COMPREPLY=($(compgen -W \"$(" << tool.name << " --list-colorspaces 2>/dev/null)\" -- \"$1\"))\n"
      << "}\n\n"
      << "_" << tool.name << "() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  local cmd=\"\" i opts valued images files words spaces\n"
      << "  COMPREPLY=()\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case ${COMP_WORDS[i]} in " << Join(commands, "|") << ") cmd=${COMP_WORDS[i]}; break ;; esac\n"
      << "  done\n"
      << "  if [[ -z $cmd ]]; then\n"
      << "    COMPREPLY=($(compgen -W " << Quoted(Join(commands) + " " + Join(OptionNames(tool, false)) + " " + Join(OptionNames(tool, true)))
      << " -- \"$cur\"))\n"
      << "    return\n"
      << "  fi\n"
      << "  case $cmd in\n";
    for (const auto& c : tool.commands) {
        std::vector<std::string> all = OptionNames(c, false);
        const auto valuedNames = OptionNames(c, true);
        all.insert(all.end(), valuedNames.begin(), valuedNames.end());
        s << "    " << c.name << ")\n"
          << "      opts=" << Quoted(Join(all)) << "\n"
          << "      valued=" << Quoted(" " + Join(valuedNames) + " ") << "\n"
          << "      images=" << Quoted(" " + Join(OptionNames(c, true, ValueKind::Image, false)) + " ") << "\n"
          << "      files=" << Quoted(" " + Join(OptionNames(c, true, ValueKind::File, false)) + " ") << "\n"
          << "      spaces=" << Quoted(" " + Join(OptionNames(c, true, ValueKind::ColourSpace, false)) + " ") << " ;;\n";
    }
    s << "  esac\n"
      << "  compopt -o filenames 2>/dev/null\n"
      << "  if [[ $images == *\" $prev \"* ]]; then _" << tool.name << "_images \"$cur\"; return; fi\n"
      << "  if [[ $files == *\" $prev \"* ]]; then COMPREPLY=($(compgen -f -- \"$cur\")); return; fi\n"
      << "  if [[ $spaces == *\" $prev \"* ]]; then _" << tool.name << "_spaces \"$cur\"; return; fi\n"
      << "  if [[ $valued == *\" $prev \"* ]]; then\n"
      << "    words=$(_" << tool.name << "_words \"$prev\")\n"
      << "    [[ -z $words ]] || COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
      << "    return\n"
      << "  fi\n"
      << "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\")); return; fi\n"
      << "  _" << tool.name << "_images \"$cur\"\n"
      << "}\n"
      << "complete -F _" << tool.name << " " << tool.name << "\n";
    return s.str();
}

namespace {

// Inside a zsh _arguments description: brackets and colons escaped, single quotes closed.
std::string ZshDescription(const std::string& text) {
    std::string s;
    for (char c : Short(text)) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') s += '\\';
        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return s;
}

std::string ZshAction(const OptionDoc& o, const std::string& tool) {
    if (!o.values.empty()) return "(" + Join(o.values) + ")";
    switch (o.kind) {
    case ValueKind::Image: return "_" + tool + "_images";
    case ValueKind::File: return "_files";
    case ValueKind::ColourSpace: return "_" + tool + "_spaces";
    default: return " ";
    }
}

}  // namespace

std::string ZshCompletion(const CommandDoc& tool) {
    std::ostringstream s;
    std::string glob;
    for (const auto& e : ImageExtensions()) glob += (glob.empty() ? "" : "|") + e;
    s << "#compdef " << tool.name << "\n"
      << "# zsh completion for " << tool.name << " (generated from its --help; do not edit)\n\n"
      << "_" << tool.name << "_images() { _files -g '*.(#i)(" << glob << ")(-.)' }\n"
      << "_" << tool.name << "_spaces() {\n"
      << "  local -a spaces\n"
      << "  spaces=(${(f)\"$(" << tool.name << " --list-colorspaces 2>/dev/null)\"})\n"
      << "  compadd -a spaces\n"
      << "}\n\n";
    for (const auto& c : tool.commands) {
        s << "_" << tool.name << "_" << c.name << "() {\n  _arguments -s -S";
        for (const auto& o : c.options) {
            const std::string value = o.valueName.empty() ? "" : ":" + o.valueName + ":" + ZshAction(o, tool.name);
            if (o.positional) {
                s << " \\\n    " << Quoted(":" + o.valueName + ":" + ZshAction(o, tool.name));
                continue;
            }
            const std::string exclusive = o.names.size() > 1 && !o.repeatable ? "(" + Join(o.names) + ")" : "";
            for (const auto& n : o.names)
                s << " \\\n    '" << exclusive << (o.repeatable ? "*" : "") << n << "[" << ZshDescription(o.description) << "]"
                  << value << "'";
        }
        s << "\n}\n\n";
    }
    s << "_" << tool.name << "() {\n"
      << "  local curcontext=$curcontext state line\n"
      << "  local -a commands\n"
      << "  commands=(\n";
    for (const auto& c : tool.commands) s << "    " << Quoted(c.name + ":" + Short(c.description)) << "\n";
    s << "  )\n"
      << "  _arguments -C";
    for (const auto& o : tool.options)
        for (const auto& n : o.names) s << " \\\n    '(- *)" << n << "[" << ZshDescription(o.description) << "]'";
    s << " \\\n    '1:command:->command' \\\n    '*::argument:->argument'\n"
      << "  case $state in\n"
      << "    command) _describe -t commands 'tarnwick command' commands ;;\n"
      << "    argument)\n"
      << "      case $words[1] in\n";
    for (const auto& c : tool.commands) s << "        " << c.name << ") _" << tool.name << "_" << c.name << " ;;\n";
    s << "      esac ;;\n"
      << "  esac\n"
      << "}\n\n"
      << "_" << tool.name << " \"$@\"\n";
    return s.str();
}

std::string FishCompletion(const CommandDoc& tool) {
    std::ostringstream s;
    std::vector<std::string> commands;
    for (const auto& c : tool.commands) commands.push_back(c.name);
    const std::string t = tool.name;
    std::string pattern;
    for (const auto& e : ImageExtensions()) pattern += (pattern.empty() ? "" : "|") + e;
    s << "# fish completion for " << t << " (generated from its --help; do not edit)\n"
      << "function __" << t << "_images\n"
      << "    for f in (commandline -ct)*\n"
      << "        if test -d $f\n"
      << "            echo $f/\n"
      << "        else if string match -qri '\\.(" << pattern << ")$' -- $f\n"
      << "            echo $f\n"
      << "        end\n"
      << "    end\n"
      << "end\n"
      << "complete -c " << t << " -f\n";
    for (const auto& o : tool.options)
        for (const auto& n : o.names)
            s << "complete -c " << t << " -n __fish_use_subcommand " << (n.rfind("--", 0) == 0 ? "-l " + n.substr(2) : "-s " + n.substr(1))
              << " -d " << Quoted(Short(o.description)) << "\n";
    for (const auto& c : tool.commands)
        s << "complete -c " << t << " -n __fish_use_subcommand -a " << c.name << " -d " << Quoted(Short(c.description)) << "\n";
    const std::string images = "(__" + t + "_images)";
    for (const auto& c : tool.commands) {
        const std::string when = "-n '__fish_seen_subcommand_from " + c.name + "'";
        bool positional = false;
        for (const auto& o : c.options) {
            if (o.positional) {
                positional = true;
                continue;
            }
            s << "complete -c " << t << " " << when;
            for (const auto& n : o.names) s << (n.rfind("--", 0) == 0 ? " -l " + n.substr(2) : " -s " + n.substr(1));
            if (!o.values.empty()) s << " -x -a " << Quoted(Join(o.values));
            else if (o.kind == ValueKind::Image) s << " -x -k -a " << Quoted(images);
            else if (o.kind == ValueKind::File) s << " -r -F";
            else if (o.kind == ValueKind::ColourSpace) s << " -x -a " << Quoted("(" + t + " --list-colorspaces 2>/dev/null)");
            else if (o.kind == ValueKind::Text) s << " -x";
            s << " -d " << Quoted(Short(o.description)) << "\n";
        }
        if (positional) s << "complete -c " << t << " " << when << " -k -a " << Quoted(images) << "\n";
    }
    return s.str();
}

}  // namespace tarnwick_cli::docs
