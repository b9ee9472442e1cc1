#include "HostWindow.h"

#include <gtest/gtest.h>

#include "ImageFilter.h"
#include "tarnhost/Windows.h"

namespace tarnwick_test {

RecordingHostWindow::RecordingHostWindow() {
    window_ = tarnhost::CreateHostWindow(&Proc, "test host");
    EXPECT_NE(window_, nullptr);
    tarnhost::SetWindowUserValue(window_, reinterpret_cast<LONG_PTR>(this));
}

RecordingHostWindow::~RecordingHostWindow() {
    tarnhost::SetWindowUserValue(window_, 0);
    tarnhost::DestroyWindow(window_);
}

std::vector<std::pair<WPARAM, LPARAM>> RecordingHostWindow::Progress() const {
    std::vector<std::pair<WPARAM, LPARAM>> progress;
    for (const auto& m : messages_)
        if (m.message == FLT_PROGRESS) progress.emplace_back(m.wParam, m.lParam);
    return progress;
}

LRESULT CALLBACK RecordingHostWindow::Proc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    auto* self = reinterpret_cast<RecordingHostWindow*>(tarnhost::WindowUserValue(window));
    if (self == nullptr || (message != FLT_PROGRESS && message != FLT_CHECKABORT))
        return tarnhost::DefWindowProc(window, message, wParam, lParam);
    FilterMessage m{message, wParam, lParam};
    if (message == FLT_CHECKABORT) {
        auto* flag = reinterpret_cast<BOOL*>(lParam);
        if (flag != nullptr) {
            m.abortFlagOnArrival = *flag;
            if (self->stopAtQuery_ && *self->stopAtQuery_ == self->queries_) *flag = self->stopValue_;
        }
        ++self->queries_;
    }
    self->messages_.push_back(m);
    if (self->hook_) self->hook_(m);
    return self->answer_;
}

}  // namespace tarnwick_test
