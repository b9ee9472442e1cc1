// A prepared job's run (RunPreparation.h) through the pipeline: its sources and sink chosen from
// what it reads and writes (image files, a still, clips, video files, or the frames held in
// memory a front end gave the job: JobInput::held, JobOutputs::held), and the pass given by
// the command between the job's stages.
#pragma once

#include <memory>
#include <vector>

#include "frames/SourceImages.h"
#include "pipeline/FrameWork.h"
#include "pipeline/RunPreparation.h"

namespace tarnwick_engine {

// What a run reads of its image inputs beyond each frame's own file: a still decoded once for
// every frame, and the first frame's images when a check before the run has read them.
class RunImages {
public:
    // A still is one file for every frame of a sequence.
    explicit RunImages(const PreparedRun& run);
    StillImage& Still(std::size_t input) { return *stills_.at(input); }
    FirstFrameInputs& First() { return first_; }

private:
    std::vector<std::unique_ptr<StillImage>> stills_;
    FirstFrameInputs first_;
};

// How input `input` (0: IN or FG, 1: BG) is read: into the working space as that input.
ReadOptions InputReading(PreparedRun& run, std::size_t input);

RunTotals RunJob(PreparedRun& run, RunImages& images, const BitmapWork& pass);

}  // namespace tarnwick_engine
