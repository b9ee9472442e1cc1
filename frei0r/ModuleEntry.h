// The frei0r entry points, once for both modules: each module's own file says what it is
// (ThisModule), and these answer the host with it.
#pragma once

#include "PassInstance.h"

namespace tarnwick_frei0r {

struct ModuleDescription {
    const char* name;  // what hosts list: GStreamer and MLT build their element names from it
    int pluginType;    // F0R_PLUGIN_TYPE_FILTER or F0R_PLUGIN_TYPE_MIXER2
    Use use;
    const char* explanation;
};

// Defined by each module.
extern const ModuleDescription kThisModule;

}  // namespace tarnwick_frei0r
