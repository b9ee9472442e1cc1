// tarnwick_key.so: the filter in filter use on each frame, as `tarnwick key` runs it.
#include "ModuleEntry.h"

namespace tarnwick_frei0r {

const ModuleDescription kThisModule{
    "Tarnwick key", F0R_PLUGIN_TYPE_FILTER, Use::Key,
    "Keys out a colour: alpha 0 where red, green and blue all lie within their thresholds of the key colour, "
    "opaque elsewhere (the Tarnwick plug-in's filter, as tarnwick key runs it)"};

}  // namespace tarnwick_frei0r
