// Tarnwick.dlv as the frei0r modules hold it: found from the module's own file (not the host
// program's, which inside ffmpeg is ffmpeg's folder) and loaded once per process however many
// instances the host makes, on whichever threads. The plug-in attaches to one load per process,
// so this lives in the library both modules link (libtarnwick-frei0r.so), not in each module:
// a project with a key and a composite shares the one load.
//
// Hosts call f0r_init and f0r_deinit once per use of the module (ffmpeg: per filter in a
// graph), and not every host pairs them with its instances, so the load is counted: f0r_init
// and each instance acquire it, f0r_deinit and each instance's end release it; the first Acquire
// loads, the last Release unloads.
#pragma once

#include <memory>
#include <string>

#include "tarnhost/Loader.h"

namespace tarnwick_frei0r {

// The loaded module, or null with the reason said once on standard error (a frei0r host has
// no other way to hear it).
// `moduleFolder` is the folder of the frei0r module asking.
std::shared_ptr<const tarnhost::Plugin> AcquirePlugin(const std::string& moduleFolder);
void ReleasePlugin();

// Where Tarnwick.dlv is looked for, relative to the frei0r module's own folder first, then the
// absolute install folder, then TARNWICK_PLUGIN_PATH; empty with *searched listing the places.
std::string FindTarnwick(const std::string& moduleFolder, std::string* searched);

// The folder of the file that holds `symbol` (dladdr), "." when the system cannot say.
std::string FolderOf(const void* symbol);

}  // namespace tarnwick_frei0r
