// tarnwick-cross-reference MODULE OUT: writes what the Linux module answers and how it keys
// (tests/windows/host/CrossRun.h) to OUT, for the Windows host test program to compare with.
#include <cstdio>
#include <fstream>
#include <string>

#include "host/CrossRun.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Windows.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODULE OUT\n", argv[0]);
        return 2;
    }
    std::string error;
    auto plugin = tarnhost::Plugin::Load(argv[1], &error);
    if (!plugin) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Progress and abort messages are answered 0: the passes run to the end.
    HWND host = tarnhost::CreateHostWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    std::ofstream out(argv[2]);
    for (const std::string& line : crossrun::Describe(*plugin, host)) out << line << '\n';
    tarnhost::DestroyWindow(host);
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write the results\n", argv[2]);
        return 1;
    }
    return 0;
}
