// How many processors this process may run on: those of its affinity mask (what a scheduler
// such as Slurm, taskset or a container's cpuset gives it), not every processor of the machine.
#pragma once

namespace tarnwick_engine {

int UsableCores();

}  // namespace tarnwick_engine
