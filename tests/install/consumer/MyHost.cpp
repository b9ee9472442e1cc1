// A host of its own: loads the modules named on the command line (or the installed
// Tarnwick.dlv) through the runtime, lists their classes and makes a filter where one is offered.
#include <cstdio>
#include <string>

#include "ImageFilter.h"
#include "tarnhost/Loader.h"
#include "tarnhost/TarnwickClasses.h"

int main(int argc, char** argv) {
    std::string modules[8];
    int count = 0;
    for (int i = 1; i < argc && count < 8; ++i) modules[count++] = argv[i];
    if (count == 0) modules[count++] = INSTALLED_PLUGIN;
    for (int m = 0; m < count; ++m) {
        std::string error;
        auto plugin = tarnhost::Plugin::Load(modules[m], &error);
        if (!plugin) {
            std::fprintf(stderr, "my-host: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s: %s, %zu classes\n", modules[m].c_str(), plugin->Description().c_str(), plugin->Classes().size());
        for (ClassDesc* desc : plugin->Classes()) std::printf("  class \"%s\"\n", desc->ClassName());
        if (ClassDesc* filterClass = plugin->FindClass(IMAGE_FILTER_CLASS_ID, tarnhost::kTarnwickFilterClassId)) {
            auto* filter = static_cast<ImageFilter*>(filterClass->Create(FALSE));
            std::printf("  filter \"%s\", block of %u bytes\n", filter->FilterTitle(),
                        static_cast<unsigned>(filter->ConfigSize()));
            delete filter;
        }
    }
    return 0;
}
