// frei0r's header declares its entry points without a linkage; the modules define them as C.
#pragma once

extern "C" {
#include <frei0r.h>
}
