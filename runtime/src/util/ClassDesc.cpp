// The default answers of the class-descriptor queries a plug-in does not override, and the
// record of descriptors being built and torn down.
#include "ClassDesc.h"

#include <mutex>

#include "tarnhost/Descriptors.h"

namespace tarnhost {
namespace {

struct EventLog {
    std::mutex mutex;
    std::vector<DescriptorEvent> events;
};

EventLog& Log() {
    // Never destroyed: modules may still tear their descriptors down during process exit.
    static EventLog* log = new EventLog;
    return *log;
}

void Record(DescriptorEvent::Kind kind, const void* descriptor) {
    try {
        std::lock_guard lock(Log().mutex);
        Log().events.push_back({kind, descriptor});
    } catch (...) {
        // Runs inside a plug-in's static initialisation: never throw there.
    }
}

}  // namespace

std::vector<DescriptorEvent> DescriptorEvents() {
    std::lock_guard lock(Log().mutex);
    return Log().events;
}

void ClearDescriptorEvents() {
    std::lock_guard lock(Log().mutex);
    Log().events.clear();
}

}  // namespace tarnhost

ClassDesc::ClassDesc() { tarnhost::Record(tarnhost::DescriptorEvent::Constructed, this); }

ClassDesc::~ClassDesc() { tarnhost::Record(tarnhost::DescriptorEvent::Destroyed, this); }

int ClassDesc::BeginCreate(void*) { return 0; }
int ClassDesc::EndCreate(void*) { return 0; }
BOOL ClassDesc::OkToCreate() { return TRUE; }
BOOL ClassDesc::HasClassParams() { return FALSE; }
const char* ClassDesc::InternalName() { return nullptr; }
HINSTANCE ClassDesc::HInstance() { return nullptr; }
int ClassDesc::NumActionTables() { return 0; }
