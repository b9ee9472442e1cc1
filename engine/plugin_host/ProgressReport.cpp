#include "plugin_host/ProgressReport.h"

#include <cstdio>

namespace tarnwick_engine {

namespace {

class Messages : public ProgressReport {
public:
    void LookStarted(std::size_t) override {}
    void LookStep(std::size_t) override {}
    void LookFinished() override {}
    void RunStarted(std::size_t, int) override {}
    void FrameFraction(int, double) override {}
    void Title(const std::string&) override {}
    void FrameDone(int) override {}
    void Message(const std::string& line) override {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    void RunFinished() override {}
};

}  // namespace

ProgressReport& MessagesOnly() {
    static Messages messages;
    return messages;
}

}  // namespace tarnwick_engine
