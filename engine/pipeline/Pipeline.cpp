#include "pipeline/Pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "outputs/FrameLog.h"
#include "pipeline/MemoryBound.h"
#include "pipeline/OrderedSink.h"
#include "plugin_host/Interrupt.h"
#include "plugin_host/ProgressReport.h"

namespace tarnwick_engine {

namespace {

const char* const kStatus[] = {"done", "failed", "interrupted"};

// A frame whose work throws fails alone: what it had started to write goes as its work unwinds,
// and the other frames go on.
FrameOutcome WorkOn(PipelineFrame& frame, Worker& worker, const PipelineWork& work) {
    const std::string& input = frame.files->inputs.empty() ? frame.files->output : frame.files->inputs.front();
    try {
        return work(frame, worker);
    } catch (const std::bad_alloc&) {
        return FrameOutcome::Fail("out of memory while working on " + input +
                                  "; nothing was written for it (try fewer frames at once with -j)");
    } catch (const std::exception& e) {
        return FrameOutcome::Fail(input + ": " + e.what() + "; nothing was written for it");
    }
}

}  // namespace

RunTotals RunPipeline(const std::vector<FrameFiles>& frames, const std::vector<InputSource*>& inputs,
                      FrameSink& sink, const PipelineSettings& settings, const PipelineWork& work) {
    if (frames.empty()) return {};
    FrameList list(frames);
    RunTotals totals = RunPipeline(list, inputs, sink, settings, work);
    // Frames never handed out, once the run stopped: every frame handed out came to the sink,
    // in order, so those are the frames after the last one that came.
    for (std::size_t seq = totals.reached; seq < frames.size(); ++seq)
        totals.unfinishedFrames.push_back(frames[seq].frame);
    return totals;
}

RunTotals RunPipeline(FrameFeed& feed, const std::vector<InputSource*>& inputs, FrameSink& sink,
                      const PipelineSettings& settings, const PipelineWork& work) {
    RunTotals totals;
    const std::size_t total = feed.Count();  // 0: not known
    int workers = std::max(1, settings.jobs);
    if (total > 0) workers = std::min<int>(workers, static_cast<int>(std::min<std::size_t>(total, 1 << 16)));
    auto stopped = [&] { return Interrupted() || (settings.stop && settings.stop->load()); };
    ConfigureImageLibrary(workers);
    // A sink that cannot take the frames (an encoder refusing the size) fails before any frame.
    if (std::string error; !sink.Open(workers, &error)) {
        std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
        ++totals.failed;
        return totals;
    }
    // The memory bound: a frame is held about three times over when read ahead (decoded, as a
    // bitmap, and converted for each encoder).
    std::size_t frameBytes = sink.FrameBytes();
    for (const auto* in : inputs) frameBytes = std::max(frameBytes, in->FrameBytes());
    const std::size_t perFrame = frameBytes * (inputs.size() + 1 + sink.CopiesHeld());
    bool readsAhead = false;
    for (const auto* in : inputs) readsAhead |= in->ReadsAhead();
    std::size_t inFlight = FramesInFlight(perFrame, sink.MemoryBudget(), workers);
    workers = static_cast<int>(std::min<std::size_t>(workers, inFlight));
    // Without reading ahead the frames in flight are the workers' own: once interrupted, those
    // are the frames whose work was stopped.
    if (!readsAhead) inFlight = std::min<std::size_t>(inFlight, workers);

    const bool sequence = total != 1;
    ProgressReport& progress = settings.progress ? *settings.progress : MessagesOnly();
    progress.RunStarted(total, workers);
    OrderedFrames queue(inFlight);

    // The frames in order: to the sink, the log and the totals. A sink that is one file ends at
    // its first frame not done; image files are each frame's own, so the other frames go on.
    FrameLog* log = FrameLog::Current();
    std::vector<FrameRecord> held;  // a file's lines, until it is kept or given up
    bool open = true, failedFrame = false;
    auto deliver = [&](std::unique_ptr<PipelineFrame> frame) {
        ++totals.reached;
        if (frame->dropped) {
            // Given up by the sink itself: no line of the log, no failure.
            queue.Written(*frame);
            ++totals.dropped;
            sink.Missed(*frame);
            return;
        }
        FrameOutcome o = frame->outcome;
        const bool put = open && o.kind == FrameOutcome::Done;
        if (put) o = sink.Put(*frame);
        // Once a file has ended, the frames after its end are not in it.
        if (!open && sink.OneFile() && o.kind == FrameOutcome::Done) o = FrameOutcome::Stopped();
        frame->made.reset();
        queue.Written(*frame);
        const FrameFiles& f = *frame->files;
        FrameRecord line{f.frame, f.inputs, f.output, kStatus[o.kind], frame->seconds, o.error};
        if (sink.OneFile())
            held.push_back(std::move(line));
        else if (log)
            log->Write(line);
        if (!put || o.kind != FrameOutcome::Done) {
            frame->outcome = o;
            sink.Missed(*frame);
        }
        switch (o.kind) {
            case FrameOutcome::Done:
                ++totals.done;
                totals.pixels += o.pixels;
                totals.keyed += o.keyed;
                break;
            case FrameOutcome::Failed:
                ++totals.failed;
                totals.failedFrames.push_back(f.frame);
                failedFrame = true;
                if (sink.OneFile()) {
                    open = false;
                    queue.Stop();
                    progress.RunFinished();
                }
                progress.Message("tarnwick: " + (sequence ? "frame " + std::to_string(f.frame) + ": " : std::string()) +
                               o.error);
                break;
            case FrameOutcome::Interrupted:
                ++totals.interrupted;
                totals.unfinishedFrames.push_back(f.frame);
                open = false;
                queue.Stop();
                break;
        }
    };

    std::size_t seq = 0;  // the next frame's place in the run
    auto read = [&](const FedFrame& fed) {
        auto frame = std::make_unique<PipelineFrame>();
        frame->seq = seq++;
        frame->index = fed.index;
        frame->files = fed.files;
        frame->fetched.resize(inputs.size());
        std::string error;
        for (std::size_t k = 0; k < inputs.size() && error.empty(); ++k) error = inputs[k]->Fetch(*frame, k);
        if (!error.empty()) {
            frame->ReleaseInputs();
            frame->outcome = FrameOutcome::Fail(error);
        }
        return frame;
    };
    auto workOn = [&](PipelineFrame& frame, Worker& w, bool stopping) {
        const auto started = std::chrono::steady_clock::now();
        if (stopped() || stopping)
            frame.outcome = FrameOutcome::Stopped();
        else if (!sink.Wanted(frame))
            frame.dropped = true;
        else
            frame.outcome = WorkOn(frame, w, work);
        frame.ReleaseInputs();
        if (frame.dropped || frame.outcome.kind != FrameOutcome::Done) frame.made.reset();
        frame.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        progress.FrameDone(w.slot);
    };

    if (workers == 1 && !readsAhead) {
        // One worker with nothing to read ahead: every frame on this thread, one after another.
        BitmapPool pool;
        FilterHostWindow window;
        Worker w{0, &progress, &window, &pool, settings.countKeyed, settings.stop};
        while (!stopped() && !queue.Stopping()) {
            const auto fed = feed.Next();
            if (!fed) break;
            auto frame = read(*fed);
            const bool unread = frame->outcome.kind != FrameOutcome::Done;
            if (!unread) workOn(*frame, w, false);
            deliver(std::move(frame));
            if (unread) break;
        }
    } else {
        std::thread reading([&] {
            for (;;) {
                // Stopped while waiting for room, no more frame is handed out.
                if (stopped() || !queue.WaitForRoom() || stopped()) break;
                const auto fed = feed.Next();
                if (!fed || stopped()) {
                    queue.GiveBack();
                    break;
                }
                auto frame = read(*fed);
                if (frame->outcome.kind != FrameOutcome::Done) {
                    // A frame that could not be read goes straight to the sink's turn, and the
                    // reading ends there.
                    queue.Finished(std::move(frame), false);
                    break;
                }
                queue.ToWorkers(std::move(frame));
            }
            queue.ReadingDone();
        });
        auto worker = [&](int slot) {
            BitmapPool pool;
            FilterHostWindow window;
            Worker w{slot, &progress, &window, &pool, settings.countKeyed, settings.stop};
            while (auto frame = queue.NextWork()) {
                workOn(*frame, w, queue.Stopping());
                const bool holdsMemory = frame->made != nullptr;
                queue.Finished(std::move(frame), holdsMemory);
            }
        };
        std::vector<std::thread> threads;
        for (int s = 0; s < workers; ++s) threads.emplace_back(worker, s);
        while (auto frame = queue.NextInOrder()) deliver(std::move(frame));
        reading.join();
        for (auto& t : threads) t.join();
    }
    progress.RunFinished();
    sink.Finish(failedFrame, totals, held);
    if (log)
        for (const auto& line : held) log->Write(line);
    return totals;
}

}  // namespace tarnwick_engine
