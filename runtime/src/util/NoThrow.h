// The guard of every entry point a plug-in calls and every callback the runtime hands to one:
// no exception may cross the module boundary in either direction (out of memory, a lock that
// fails, or something a plug-in's own procedure threw while the runtime ran it). Whatever is
// thrown inside becomes the entry point's failure answer.
#pragma once

namespace tarnhost {

template <class R, class Body>
R NoThrow(R failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

template <class Body>
void NoThrow(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace tarnhost
