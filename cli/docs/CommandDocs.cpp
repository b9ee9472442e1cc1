#include "CommandDocs.h"

#include <CLI/CLI.hpp>

#include "WindowedCommands.h"

#include <algorithm>
#include <cctype>

namespace tarnwick_cli::docs {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Mentions(const std::string& text, const char* word) { return Lower(text).find(word) != std::string::npos; }

// Read from the option's own texts: an image wherever its value is a file that its help calls
// an image or a frame pattern (IN, FG, BG, --output, --matte, --preview, a mask's FILE|X,Y,W,H),
// a file wherever the value is named as one (or may be one), otherwise text.
ValueKind KindOf(const OptionDoc& o) {
    if (o.valueName.empty()) return ValueKind::None;
    if (o.valueName == "SPACE") return ValueKind::ColourSpace;
    const bool fileValue = o.positional || o.valueName == "FILE" || o.valueName == "OUT" || o.valueName == "IN" ||
                           o.valueName == "DIR" || o.valueName == "PATH" || o.valueName.rfind("FILE|", 0) == 0;
    if (!fileValue) return ValueKind::Text;
    if (Mentions(o.description, "image") || Mentions(o.description, "frame pattern")) return ValueKind::Image;
    return ValueKind::File;
}

std::vector<std::string> WordsOf(const OptionDoc& o, const ValueWords& words) {
    for (const auto& n : o.names)
        if (const auto found = words.find(n); found != words.end()) return found->second;
    return {};
}

CommandDoc DescribeApp(const CLI::App& app, const std::string& name, const ValueWords& words) {
    CommandDoc doc;
    doc.name = name;
    doc.description = app.get_description();
    doc.footer = app.get_footer();
    for (const CLI::Option* o : app.get_options()) {
        if (o->get_group().empty()) continue;  // hidden
        OptionDoc opt;
        opt.positional = o->get_positional() && o->get_lnames().empty() && o->get_snames().empty();
        if (opt.positional) {
            opt.names.push_back(o->get_name(true));
        } else {
            for (const auto& s : o->get_snames()) opt.names.push_back("-" + s);
            for (const auto& l : o->get_lnames()) opt.names.push_back("--" + l);
        }
        opt.description = o->get_description();
        opt.required = o->get_required();
        if (o->get_type_size() != 0 || opt.positional) {
            opt.valueName = o->get_option_text();
            if (opt.valueName.empty()) opt.valueName = opt.positional ? opt.names.front() : o->get_type_name();
        }
        opt.repeatable = !opt.valueName.empty() && o->get_items_expected_max() > 1;
        opt.kind = KindOf(opt);
        if (!opt.valueName.empty()) opt.values = WordsOf(opt, words);
        doc.options.push_back(std::move(opt));
    }
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* a) { return !a->get_group().empty(); }))
        doc.commands.push_back(DescribeApp(*sub, sub->get_name(), words));
    return doc;
}

}  // namespace

CommandDoc Describe(const CLI::App& app, const ValueWords& words) {
    return DescribeApp(app, app.get_name().empty() ? std::string("tarnwick") : app.get_name(), words);
}

CommandDoc Describe(const tarnwick_optiondefs::CommandDef& command, const ValueWords& words) {
    CommandDoc doc;
    doc.name = command.name;
    doc.description = command.description;
    doc.footer = command.footer;
    // tarnwick-desktop's parser gives every command the parser's own help flag, as tarnwick's does.
    OptionDoc help;
    help.names = {"-h", "--help"};
    help.description = "Print this help message and exit";
    doc.options.push_back(help);
    for (const auto& o : command.options) {
        OptionDoc opt;
        opt.names = {o.name};
        opt.positional = o.name[0] != '-';
        opt.valueName = o.valueName ? o.valueName : "";
        opt.description = o.help;
        opt.required = o.required;
        opt.kind = KindOf(opt);
        if (!opt.valueName.empty()) opt.values = WordsOf(opt, words);
        doc.options.push_back(std::move(opt));
    }
    return doc;
}

const std::vector<std::string>& ImageExtensions() {
    // What tarnwick reads and writes by extension; a file of another name is still offered by
    // completing its folder.
    static const std::vector<std::string> extensions{
        "png", "tif", "tiff", "exr", "jpg", "jpeg", "tga", "bmp", "gif", "webp", "dpx", "cin", "hdr",
        "psd", "sgi", "rgb", "pnm", "ppm", "pgm", "pbm", "jp2", "j2k", "heic", "avif", "ico", "tx"};
    return extensions;
}

}  // namespace tarnwick_cli::docs
