/*
 * Keeps one ordered event list for all three calls. The report methods pick their own kind out of
 * it, in call order.
 */
#include "tarnhost/EffectRender.h"

#include "util/NoThrow.h"

namespace tarnhost {

BOOL RecordingAbortCallback::Check() {
    return tarnhost::NoThrow<BOOL>(FALSE, [&]() -> BOOL {
        events_.push_back(AbortEvent::MakeCheck());
        const int n = checks_++;
        // The count before this call is compared: with a stop at 2, counts 0 and 1 answer FALSE, 2
        // and above TRUE.
        return stopAt_ && n >= *stopAt_ ? TRUE : FALSE;
    });
}

BOOL RecordingAbortCallback::Progress(int done, int total) {
    return tarnhost::NoThrow<BOOL>(TRUE, [&]() -> BOOL {
        events_.push_back(AbortEvent::MakeProgress(done, total));
        // Recorded first, so a callback that reads ProgressReports already finds this step.
        if (onProgress_) onProgress_(done, total);
        return TRUE;
    });
}

void RecordingAbortCallback::SetTitle(const char* title) {
    tarnhost::NoThrow([&] {
        // A null title is recorded as an empty one.
        events_.push_back(AbortEvent::MakeTitle(title != nullptr ? title : ""));
    });
}

std::vector<std::pair<int, int>> RecordingAbortCallback::ProgressReports() const {
    std::vector<std::pair<int, int>> reports;
    for (const auto& e : events_)
        if (e.kind == AbortEvent::Progress) reports.emplace_back(e.done, e.total);
    return reports;
}

std::vector<std::string> RecordingAbortCallback::Titles() const {
    std::vector<std::string> titles;
    for (const auto& e : events_)
        if (e.kind == AbortEvent::Title) titles.push_back(e.title);
    return titles;
}

}  // namespace tarnhost
