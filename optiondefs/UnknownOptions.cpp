#include "UnknownOptions.h"

#include <algorithm>
#include <cctype>

namespace tarnwick_optiondefs {

std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string Closest(const std::string& word, const std::vector<std::string>& words) {
    std::string best;
    std::size_t bestDistance = 3;
    for (const auto& w : words) {
        const std::size_t d = EditDistance(word, w);
        if (d < bestDistance || (d == bestDistance && best.empty() && d * 3 <= w.size())) {
            best = w;
            bestDistance = d;
        }
    }
    return best;
}

bool LooksLikeOption(const std::string& arg) {
    return arg.size() >= 2 && arg[0] == '-' && !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

std::string UnknownOptions(const std::vector<std::string>& known, int argc, char** argv, int from) {
    std::string text;
    for (int i = from; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") break;
        if (!LooksLikeOption(arg)) continue;
        if (const auto eq = arg.find('='); eq != std::string::npos) arg.resize(eq);
        if (std::find(known.begin(), known.end(), arg) != known.end()) continue;
        if (!text.empty()) text += "; ";
        text += "unknown option " + arg;
        const std::string near = Closest(arg, known);
        if (!near.empty()) text += " (did you mean " + near + "?)";
    }
    return text;
}

}  // namespace tarnwick_optiondefs
