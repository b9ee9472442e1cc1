// What a host hands a render effect's pass besides the frame: the render context and an abort
// callback. RecordingAbortCallback keeps every call in order and can ask for a stop, for tests
// and command-line hosts that report progress.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Interval.h"
#include "SpecialFX.h"

// The host's description of the current render.
struct RenderGlobalContext {
    int width = 0;
    int height = 0;
    TimeValue time = 0;
};

namespace tarnhost {

struct AbortEvent {
    enum Kind { Title, Progress, Check };
    Kind kind;
    std::string title;  // Title
    int done = 0;       // Progress
    int total = 0;      // Progress
    bool operator==(const AbortEvent&) const = default;

    static AbortEvent MakeTitle(std::string t) { return {Title, std::move(t), 0, 0}; }
    static AbortEvent MakeProgress(int d, int t) { return {Progress, {}, d, t}; }
    static AbortEvent MakeCheck() { return {Check, {}, 0, 0}; }
};

class RecordingAbortCallback : public CheckAbortCallback {
public:
    RecordingAbortCallback() = default;
    virtual ~RecordingAbortCallback() = default;

    BOOL Check() override;
    BOOL Progress(int done, int total) override;
    void SetTitle(const char* title) override;

    // Answer 1 (stop) at the n-th check (0 = the first) and at every later one.
    void StopAtCheck(int n) { stopAt_ = n; }
    // Called for every progress report as well as recording it (a CLI prints with it).
    void OnProgress(std::function<void(int done, int total)> f) { onProgress_ = std::move(f); }

    const std::vector<AbortEvent>& Events() const { return events_; }
    std::vector<std::pair<int, int>> ProgressReports() const;
    std::vector<std::string> Titles() const;
    int Checks() const { return checks_; }

private:
    std::vector<AbortEvent> events_;
    std::optional<int> stopAt_;
    int checks_ = 0;
    std::function<void(int, int)> onProgress_;
};

}  // namespace tarnhost
