// A host window, as a host application hands one to a filter, that records every filter
// progress and abort message its procedure receives and can answer the abort query with a
// stop request.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "win32.h"

namespace tarnwick_test {

struct FilterMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // For the abort query: the BOOL that lParam addressed, as the procedure found it.
    BOOL abortFlagOnArrival = FALSE;
    bool operator==(const FilterMessage& o) const {
        return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

class RecordingHostWindow {
public:
    RecordingHostWindow();
    ~RecordingHostWindow();
    RecordingHostWindow(const RecordingHostWindow&) = delete;
    RecordingHostWindow& operator=(const RecordingHostWindow&) = delete;

    HWND Handle() const { return window_; }

    // Ask for a stop at the n-th abort query (0 = the first) by storing `value` in its BOOL.
    void StopAtQuery(int n, BOOL value = TRUE) {
        stopAtQuery_ = n;
        stopValue_ = value;
    }
    // What the procedure answers to the filter's messages (0 unless set).
    void AnswerWith(LRESULT answer) { answer_ = answer; }
    // Runs inside the window procedure for every filter message, after it is recorded.
    void OnMessage(std::function<void(const FilterMessage&)> hook) { hook_ = std::move(hook); }

    const std::vector<FilterMessage>& Messages() const { return messages_; }
    // The progress messages' (wParam, lParam).
    std::vector<std::pair<WPARAM, LPARAM>> Progress() const;
    int AbortQueries() const { return queries_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    std::optional<int> stopAtQuery_;
    BOOL stopValue_ = TRUE;
    LRESULT answer_ = 0;
    std::function<void(const FilterMessage&)> hook_;
    int queries_ = 0;
    std::vector<FilterMessage> messages_;
};

}  // namespace tarnwick_test
