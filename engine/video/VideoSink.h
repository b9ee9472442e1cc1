// Video files as a run's sink (pipeline/Sinks.h): the result, matte and preview each into an
// encoder. Each frame's pictures are made on its worker and written in order; the files are kept
// once the run has ended well (or was interrupted after whole frames, unless --no-partial), and
// given up otherwise.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "outputs/SafeOutput.h"
#include "pipeline/Sinks.h"
#include "video/VideoPlan.h"

namespace tarnwick_engine {

class VideoFilesSink : public FrameSink {
public:
    VideoFilesSink(const VideoPlan& plan, const OutputOptions& options) : plan_(plan), options_(options) {}
    ~VideoFilesSink() override;
    bool Open(int workers, std::string* error) override;
    FrameOutcome Take(PipelineFrame& frame, Bitmap& result, const ImageOrigin& origin, Worker& worker) override;
    FrameOutcome Put(PipelineFrame& frame) override;
    bool OneFile() const override { return true; }
    std::size_t CopiesHeld() const override { return plan_.outputs.size(); }
    std::size_t FrameBytes() const override { return std::size_t(width_) * std::size_t(height_) * 8; }
    std::size_t MemoryBudget() const override;
    void Finish(bool failedFrame, RunTotals& totals, std::vector<FrameRecord>& lines) override;

private:
    void CloseWriters();
    const VideoInput* Timing() const { return plan_.timing >= 0 ? &plan_.inputs[plan_.timing] : nullptr; }
    const VideoPlan& plan_;
    const OutputOptions& options_;
    OutputSet files_;
    std::vector<TwVideoWriter*> writers_;
    int width_ = 0, height_ = 0;
    // Per worker slot: its converter and the matte's or preview's pixels.
    std::vector<TwVideoConverter*> converters_;
    std::vector<std::vector<std::uint16_t>> scratch_;
    std::size_t written_ = 0;
    long long lastWritten_ = -1;
};

}  // namespace tarnwick_engine
