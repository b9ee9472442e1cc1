// tarnwick_composite.so: the filter in compositor use, the first input laid over the second, as
// `tarnwick composite FG BG` runs it.
#include "ModuleEntry.h"

namespace tarnwick_frei0r {

const ModuleDescription kThisModule{
    "Tarnwick composite", F0R_PLUGIN_TYPE_MIXER2, Use::Composite,
    "Lays the first input over the second wherever the first is not the key colour (the Tarnwick plug-in's "
    "filter in compositor use, as tarnwick composite runs it)"};

}  // namespace tarnwick_frei0r
