// What a run tells of its progress, for a front end to show as it likes: the engine reports
// events, the front end draws them (the command line's bar on the terminal: cli/ProgressBar.h).
// Every call may come from any worker at once; each does nothing unless a front end says what.
#pragma once

#include <cstddef>
#include <string>

namespace tarnwick_engine {

class ProgressReport {
public:
    virtual ~ProgressReport() = default;
    // A look at every frame's files before a run (`total` looks), step by step, then its end.
    virtual void LookStarted(std::size_t /*total*/) {}
    virtual void LookStep(std::size_t /*done*/) {}
    virtual void LookFinished() {}
    // A run of `frames` frames on `slots` workers (numbered from 0).
    virtual void RunStarted(std::size_t /*frames*/, int /*slots*/) {}
    // The fraction of the frame on worker `slot` done, 0..1, as its pass reports it.
    virtual void FrameFraction(int /*slot*/, double /*fraction*/) {}
    // The title the plug-in gives its pass ("Keying").
    virtual void Title(const std::string& /*title*/) {}
    virtual void FrameDone(int /*slot*/) {}
    // A line that must be seen whatever is drawn (a frame's failure), said as it happens.
    virtual void Message(const std::string& /*line*/) {}
    // The run has ended (said again at the end when a run ends early): nothing more is drawn.
    virtual void RunFinished() {}
};

// A run no front end watches: nothing drawn, each message a line on stderr.
ProgressReport& MessagesOnly();

}  // namespace tarnwick_engine
