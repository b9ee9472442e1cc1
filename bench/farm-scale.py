#!/usr/bin/env python3
"""The cost of going through a scheduler: the same frames keyed as 1, 2, 4 and all-cores Slurm
tasks (a job array of one chunk per task, one frame at a time each) against one tarnwick
process with -j 1, 2, 4 and all.

A one-node Slurm cluster is brought up on 127.0.0.1 for the run (as the farm test does) with as
many CPUs as the machine has; each task asks for one. A Slurm time is from sbatch to the last
task's end, so it includes the scheduler's launch of every task and each tarnwick's start. The
commands of a round run one after another, each round starting with the next; figures are
medians over the rounds (the machines are shared and noisy: compare ratios within one run).

Usage: python3 bench/farm-scale.py [--build build] [--frames 64] [--size 1920x1080] [--rounds 3]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "farm"))
from farm_test import SlurmCluster, Skip  # noqa: E402

KEY = ["--key", "16,224,32", "--threshold", "8"]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--frames", type=int, default=64)
    p.add_argument("--size", default="1920x1080")
    p.add_argument("--rounds", type=int, default=3)
    a = p.parse_args()
    bin_dir = os.path.abspath(os.path.join(a.build, "bin"))
    tarnwick = os.path.join(bin_dir, "tarnwick")
    for tool in ("tarnwick", "tarnwick-bench-frames"):
        if not os.access(os.path.join(bin_dir, tool), os.X_OK):
            sys.exit("farm-scale.py: %s/%s is missing; build first: cmake --build %s" % (bin_dir, tool, a.build))
    width, height = a.size.split("x")
    cores = os.cpu_count() or 1
    counts = sorted({1, 2, 4, cores})
    root = tempfile.mkdtemp(prefix="tarnwick-farm-scale-")
    cluster = SlurmCluster(os.path.join(root, "slurm"), cpus=cores)
    os.makedirs(cluster.root)
    try:
        plates = os.path.join(root, "plates")
        os.makedirs(plates)
        subprocess.run([os.path.join(bin_dir, "tarnwick-bench-frames"), plates, str(a.frames), width, height],
                       check=True, capture_output=True)
        frames = ["--frames", "1-%d" % a.frames]
        source = os.path.join(plates, "plate.####.tif")
        frame_bytes = os.path.getsize(os.path.join(plates, "plate.0001.tif"))
        cluster.start()

        def one_process(n):
            out = os.path.join(root, "one-%d" % n)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            t = time.monotonic()
            subprocess.run([tarnwick, "key", source] + frames + ["-o", os.path.join(out, "key.####.tif"), "-j",
                                                                 str(n), "-q"] + KEY, check=True)
            return time.monotonic() - t

        def slurm_tasks(n):
            out = os.path.join(root, "slurm-%d" % n)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            chunk = -(-a.frames // n)
            script = os.path.join(root, "task-%d.sh" % n)
            with open(script, "w") as f:
                f.write("#!/bin/sh\nexec '%s' key '%s' --frames 1-%d --chunk %d --task auto -o '%s' -j 1 -q %s\n"
                        % (tarnwick, source, a.frames, chunk, os.path.join(out, "key.####.tif"), " ".join(KEY)))
            os.chmod(script, 0o755)
            tasks = int(subprocess.run([tarnwick, "farm-plan"] + frames + ["--chunk", str(chunk)], check=True,
                                       capture_output=True, text=True).stdout)
            t = time.monotonic()
            job = cluster.submit(script, "1-%d" % tasks, 1)
            states = cluster.wait_job(job, range(1, tasks + 1), timeout=3600, poll=0.02)
            elapsed = time.monotonic() - t
            bad = {k: s for k, s in states.items() if s != ("COMPLETED", "0:0")}
            if bad:
                sys.exit("farm-scale.py: tasks failed: %s" % bad)
            return elapsed

        runs = [("tarnwick -j %d" % n, lambda n=n: one_process(n)) for n in counts] + \
               [("%d Slurm task%s" % (n, "" if n == 1 else "s"), lambda n=n: slurm_tasks(n)) for n in counts]
        times = {name: [] for name, _ in runs}
        for r in range(a.rounds):
            for i in range(len(runs)):
                name, fn = runs[(i + r) % len(runs)]
                times[name].append(fn())
        print("%d frames %s (%.1f MiB each as 16-bit TIFF), %d rounds, %d cores, load average %.1f"
              % (a.frames, a.size, frame_bytes / 2**20, a.rounds, cores, os.getloadavg()[0]))
        print("| %-18s | %8s | %8s | %8s | %s" % ("cores", "-j N s", "tasks s", "tasks/-j", "frames/s (tasks)"))
        for n in counts:
            one = statistics.median(times["tarnwick -j %d" % n])
            farm = statistics.median(times["%d Slurm task%s" % (n, "" if n == 1 else "s")])
            print("| %-18d | %8.2f | %8.2f | %8.2f | %.1f" % (n, one, farm, farm / one, a.frames / farm))
    except Skip as why:
        sys.exit("farm-scale.py: Slurm cannot run here: %s" % why)
    finally:
        cluster.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
