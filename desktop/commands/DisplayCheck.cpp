#include "commands/DisplayCheck.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace tarnwick_desktop {
namespace {

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

// QT_QPA_PLATFORM is a list of platforms to try, separated by ';', each with options after ':'.
std::vector<std::string> Platforms() {
    std::vector<std::string> all;
    const char* v = std::getenv("QT_QPA_PLATFORM");
    std::istringstream list(v != nullptr ? v : "");
    for (std::string p; std::getline(list, p, ';');) {
        p = p.substr(0, p.find(':'));
        if (!p.empty()) all.push_back(p);
    }
    return all;
}

}  // namespace

std::optional<std::string> MissingDisplay() {
    const std::vector<std::string> platforms = Platforms();
    const bool x = Set("DISPLAY"), wayland = Set("WAYLAND_DISPLAY");
    if (platforms.empty()) {
        if (x || wayland) return std::nullopt;
    } else {
        for (const std::string& p : platforms) {
            if (p == "xcb" ? x : p.rfind("wayland", 0) == 0 ? wayland : true) return std::nullopt;
        }
    }
    return std::string("no display: DISPLAY") + (platforms.empty() ? " and WAYLAND_DISPLAY are" : " is") +
           " not set" + (platforms.empty() ? "" : " for QT_QPA_PLATFORM=" + std::string(std::getenv("QT_QPA_PLATFORM"))) +
           "; run it in a desktop session (or ssh -X), or set QT_QPA_PLATFORM to a platform that needs no display "
           "(offscreen)";
}

}  // namespace tarnwick_desktop
