// What plug-ins report to the host outside their results: assertion reports (assert1) and the
// scene's save-required flag (SetSaveRequiredFlag). Both are process-wide and thread safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarnhost {

struct AssertReport {
    int line;
    std::string file;
    bool operator==(const AssertReport&) const = default;
};

// Every assert1 call since the last clear, oldest first.
std::vector<AssertReport> AssertReports();
void ClearAssertReports();

// Called, in addition to recording, for every assert1 (null to stop). A host application uses
// it to show the report; it runs on the plug-in's thread and must not call assert1.
void SetAssertHandler(std::function<void(const AssertReport&)> handler);

// The flag as last set by SetSaveRequiredFlag; false at start and after a reset.
bool SaveRequired();
void ResetSaveRequired();

}  // namespace tarnhost
