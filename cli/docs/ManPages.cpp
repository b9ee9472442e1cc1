// man(7) pages from the command line's own texts: the description and footer --help prints,
// each option with its value name and help, and the footer's examples as an EXAMPLES section.
#include <sstream>

#include "CommandDocs.h"

namespace tarnwick_cli::docs {
namespace {

// Text for roff: backslashes and hyphens escaped, and no line read as a request.
std::string Roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // A zero-width \& goes before a leading dot or quote, so ".nf is off" becomes "\&.nf is
        // off" and prints as text. The flag starts true, so the first character is guarded even
        // when the caller places the text in mid-line.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        lineStart = c == '\n';
        // Each input character is escaped once, in a single pass. Callers must therefore pass raw
        // text and add font changes or requests outside the call, or their backslashes would print
        // literally.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

std::string Upper(std::string s) {
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF, which bytes above 127 can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Builds the tag on a single line, as .TP and the synopsis need. Names "-o" and "--output" with
// value "OUT" give \fB\-o\fR, \fB\-\-output\fR \fIOUT\fR. A positional needs at least one name,
// since front() is read unchecked.
std::string OptionTerm(const OptionDoc& o) {
    if (o.positional) return "\\fI" + Roff(o.names.front()) + "\\fR";
    std::string term;
    for (const auto& n : o.names) term += (term.empty() ? "" : ", ") + ("\\fB" + Roff(n) + "\\fR");
    if (!o.valueName.empty()) term += " \\fI" + Roff(o.valueName) + "\\fR";
    return term;
}

// A footer split into its prose and its examples: "Examples:" (or "Example:") starts examples,
// which are the indented lines that follow it.
struct Footer {
    std::string prose;
    std::vector<std::string> examples;
};

Footer SplitFooter(const std::string& footer) {
    Footer f;
    std::istringstream in(footer);
    std::string line;
    bool inExamples = false;
    while (std::getline(in, line)) {
        if (line == "Examples:" || line == "Example:") {
            inExamples = true;
            continue;
        }
        // Two leading spaces mark an example, and the whole indent is then dropped. Indented lines
        // outside an examples block fall through to the prose.
        if (inExamples && line.rfind("  ", 0) == 0) {
            f.examples.push_back(line.substr(line.find_first_not_of(' ')));
            continue;
        }
        // A blank or unindented line ends the block, so indented lines after it count as prose
        // until another heading appears.
        inExamples = false;
        f.prose += line + "\n";
    }
    return f;
}

// Prose as filled paragraphs: blank lines separate them.
void Paragraphs(std::ostringstream& page, const std::string& prose) {
    std::istringstream in(prose);
    std::string line;
    bool open = false;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(' ') == std::string::npos) {
            open = false;
            continue;
        }
        // The request is written only before the first line of a run, so the lines that follow it
        // are filled into the same paragraph. Repeated blank lines add nothing.
        if (!open) page << ".PP\n";
        open = true;
        page << Roff(line) << "\n";
    }
}

void Options(std::ostringstream& page, const std::vector<OptionDoc>& options, bool positional) {
    for (const auto& o : options) {
        if (o.positional != positional) continue;
        // .TP takes the next line as the tag and what follows as the indented body, so the newline
        // after the term must stay.
        page << ".TP\n" << OptionTerm(o) << "\n" << Roff(o.description);
        // Positionals get no "(required)" note here, because the synopsis already shows optional
        // ones in brackets.
        if (o.required && !o.positional) page << " (required)";
        if (o.repeatable) page << " (may be given more than once)";
        page << "\n";
    }
}

std::string Synopsis(const std::string& command, const CommandDoc& doc) {
    // The newline ends the bold request, so the terms after it keep their own fonts while roff
    // still fills them into one line.
    std::string s = ".B " + Roff(command) + "\n";
    if (!doc.commands.empty()) return s + "\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n";
    for (const auto& o : doc.options) {
        if (!o.required || o.positional) continue;
        OptionDoc one = o;  // by its long name alone
        // Describe adds short names before long ones, so back() is a long name whenever there is
        // one. Changing that order would change the synopsis.
        one.names = {o.names.back()};
        s += OptionTerm(one) + "\n";
    }
    s += "[\\fIOPTIONS\\fR]";
    // Positionals come last, in their listed order: a required IN and an optional FG end the
    // synopsis as "[OPTIONS] IN [FG]".
    for (const auto& o : doc.options)
        if (o.positional) s += " " + std::string(o.required ? "" : "[") + OptionTerm(o) + (o.required ? "" : "]");
    return s + "\n";
}

std::string Header(const std::string& page, const std::string& version) {
    // The empty third argument holds the place of the date, so the version stays in the source
    // field. Upper-casing after escaping leaves the hyphen escape intact, as it contains no
    // letter.
    return ".TH " + Upper(Roff(page)) + " 1 \"\" \"tarnwick " + Roff(version) + "\" \"User Commands\"\n";
}

std::string SeeAlso(const CommandDoc& tool, const std::string& except) {
    std::string s;
    auto add = [&](const std::string& page) {
        // Compared before escaping, so `except` must be the plain page name, such as
        // "tarnwick-key".
        if (page == except) return;
        // The comma ends the previous .BR line, and the newline lets the next request start a line
        // of its own, as roff requires.
        if (!s.empty()) s += ",\n";
        s += ".BR " + Roff(page) + " (1)";
    };
    add(tool.name);
    for (const auto& c : tool.commands) add(tool.name + "-" + c.name);
    return ".SH SEE ALSO\n" + s + "\n";
}

void CommandList(std::ostringstream& s, const CommandDoc& tool, const std::vector<CommandDoc>& commands) {
    s << ".SH COMMANDS\n";
    for (const auto& c : commands)
        s << ".TP\n\\fB" << Roff(c.name) << "\\fR\n" << Roff(c.description) << "; see\n.BR " << Roff(tool.name + "-" + c.name)
          << " (1).\n";
}

std::string CommandPage(const CommandDoc& tool, const CommandDoc& cmd, const std::string& version) {
    const std::string page = tool.name + "-" + cmd.name;
    const Footer footer = SplitFooter(cmd.footer);
    std::ostringstream s;
    s << Header(page, version) << ".SH NAME\n" << Roff(page) << " \\- " << Roff(cmd.description) << "\n";
    // The synopsis joins the names with a space, as typed in a shell, whereas the page name joins
    // them with a hyphen.
    s << ".SH SYNOPSIS\n" << Synopsis(tool.name + " " + cmd.name, cmd);
    s << ".SH DESCRIPTION\n" << Roff(cmd.description) << ".\n";
    Paragraphs(s, footer.prose);
    bool anyPositional = false;
    for (const auto& o : cmd.options) anyPositional = anyPositional || o.positional;
    if (anyPositional) {
        s << ".SH ARGUMENTS\n";
        Options(s, cmd.options, true);
    }
    s << ".SH OPTIONS\n";
    Options(s, cmd.options, false);
    if (!footer.examples.empty()) {
        // Filling is turned off so that each example keeps its own line, and .fi must restore it
        // before SEE ALSO.
        s << ".SH EXAMPLES\n.nf\n";
        for (const auto& e : footer.examples) s << Roff(e) << "\n";
        s << ".fi\n";
    }
    s << SeeAlso(tool, page);
    return s.str();
}

std::string ToolPage(const CommandDoc& tool, const std::string& version, const std::string& environment) {
    const Footer footer = SplitFooter(tool.footer);
    std::ostringstream s;
    s << Header(tool.name, version) << ".SH NAME\n" << Roff(tool.name) << " \\- ";
    // The tool's description reads "tarnwick: what it does".
    std::string what = tool.description;
    if (what.rfind(tool.name + ": ", 0) == 0) what = what.substr(tool.name.size() + 2);
    s << Roff(what) << "\n.SH SYNOPSIS\n" << Synopsis(tool.name, tool);
    s << ".SH DESCRIPTION\n" << Roff(what) << ".\n";
    Paragraphs(s, footer.prose);
    CommandList(s, tool, tool.commands);
    s << ".SH OPTIONS\n";
    Options(s, tool.options, false);
    if (!environment.empty()) s << ".SH ENVIRONMENT\n" << Roff(environment) << "\n";
    s << SeeAlso(tool, tool.name);
    return s.str();
}


}  // namespace

std::string HandOverPage(const std::string& page, const CommandDoc& program, const CommandDoc& tool,
                         const std::string& version) {
    std::ostringstream s;
    s << Header(page, version) << ".SH NAME\n" << Roff(page) << " \\- " << Roff(program.description) << "\n";
    s << ".SH SYNOPSIS\n" << Synopsis(tool.name, program);
    s << ".SH DESCRIPTION\n" << Roff(program.description) << ".\n";
    s << ".PP\n"
      << Roff(tool.name + " hands these commands over to " + page +
              ", with its whole command line, starting it from beside itself, so that only they load Qt. "
              "Run them as \"" + tool.name + " COMMAND\".")
      << "\n";
    Paragraphs(s, SplitFooter(program.footer).prose);
    CommandList(s, tool, program.commands);
    s << SeeAlso(tool, page);
    return s.str();
}

std::vector<std::pair<std::string, std::string>> ManPages(const CommandDoc& tool, const std::string& version,
                                                          const std::string& environment) {
    // File names are built from the same tool and command names as the SEE ALSO entries, so a
    // change to one must be made to the other.
    std::vector<std::pair<std::string, std::string>> pages{{tool.name + ".1", ToolPage(tool, version, environment)}};
    for (const auto& c : tool.commands) pages.emplace_back(tool.name + "-" + c.name + ".1", CommandPage(tool, c, version));
    return pages;
}

}  // namespace tarnwick_cli::docs
