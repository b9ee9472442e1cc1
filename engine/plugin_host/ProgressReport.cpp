#include "plugin_host/ProgressReport.h"

#include <cstdio>

namespace tarnwick_engine {

namespace {

class Messages : public ProgressReport {
public:
    void Message(const std::string& line) override {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
};

}  // namespace

ProgressReport& MessagesOnly() {
    static Messages messages;
    return messages;
}

}  // namespace tarnwick_engine
