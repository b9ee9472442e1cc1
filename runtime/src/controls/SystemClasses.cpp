// The system's own control classes exist as soon as the runtime is loaded.
#include "controls/ControlClasses.h"
#include "tarnhost/Windows.h"

namespace tarnhost::controls {
namespace {

const bool g_registered = [] {
    RegisterWindowClass("Button", ButtonProc);
    RegisterWindowClass("Static", StaticProc);
    RegisterWindowClass("Edit", EditProc);
    return true;
}();

}  // namespace
}  // namespace tarnhost::controls
