// The command line's options as a job (job/Job.h): each value parsed by the engine's notation
// parsers, in the order the options are checked, and the job checked as a whole.
#pragma once

#include <string>
#include <vector>

#include "ImageOptions.h"
#include "job/Job.h"

namespace tarnwick_cli {

using namespace tarnwick_engine;

// Prints what is wrong ("tarnwick key: --frames ...") and answers kExitUsage; kExitOk with *job
// built. `job` holds the command's own fields (command, extra outputs, alpha) on the way in.
int JobFromOptions(const ImageCommandOptions& options, std::vector<JobInput> inputs, Job* job);

}  // namespace tarnwick_cli
