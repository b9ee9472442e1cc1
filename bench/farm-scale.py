#!/usr/bin/env python3
"""The cost of going through a scheduler: the same frames keyed as 1, 2, 4 and all-cores Slurm
tasks (a job array of one chunk per task, one frame at a time each) and as as many GNU parallel
jobs (local slots), against one tarnwick process with -j 1, 2, 4 and all.

A one-node Slurm cluster is brought up on 127.0.0.1 for the run (as the farm test does) with as
many CPUs as the machine has; each task asks for one. Every task's script stamps the time just
before its tarnwick starts and just after it ends. A Slurm time runs from sbatch to the last
task's end, so it holds the scheduler's wait before it starts the tasks, their launch and each
tarnwick's start; it is also split into that wait (sbatch to the first task's start) and the
tasks' own span (the first task's start to the last one's end). The harness waits by looking at
the stamps, not by asking the controller, which would load the machine the tasks run on. A GNU
parallel time runs from parallel's start to its end.

The commands of a round run one after another, each round starting with the next; figures are
medians over the rounds (the machines are shared and noisy: compare ratios within one run), with
the load average at the start and the end.

Usage: python3 bench/farm-scale.py [--build build] [--frames 64] [--size 1920x1080] [--rounds 3]
                                   [--no-parallel]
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


def quoted(args):
    return " ".join("'%s'" % a for a in args)


def wait_for_stamps(folder, tasks, timeout):
    """{task: (start, end)} once every task has written its line of stamps."""
    deadline = time.monotonic() + timeout
    stamps = {}
    while len(stamps) < tasks:
        if time.monotonic() > deadline:
            raise SystemExit("farm-scale.py: tasks %s never ended" % sorted(set(range(1, tasks + 1)) - set(stamps)))
        for k in range(1, tasks + 1):
            if k in stamps:
                continue
            try:
                with open(os.path.join(folder, "stamp.%d" % k)) as f:
                    line = f.read()
            except FileNotFoundError:
                continue
            if line.endswith("\n"):
                start, end, rc = line.split()
                if rc != "0":
                    raise SystemExit("farm-scale.py: task %d ended with %s" % (k, rc))
                stamps[k] = (float(start), float(end))
        time.sleep(0.005)
    return stamps


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--frames", type=int, default=64)
    p.add_argument("--size", default="1920x1080")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--no-parallel", action="store_true", help="leave out the GNU parallel runs")
    a = p.parse_args()
    bin_dir = os.path.abspath(os.path.join(a.build, "bin"))
    tarnwick = os.path.join(bin_dir, "tarnwick")
    for tool in ("tarnwick", "tarnwick-bench-frames"):
        if not os.access(os.path.join(bin_dir, tool), os.X_OK):
            sys.exit("farm-scale.py: %s/%s is missing; build first: cmake --build %s" % (bin_dir, tool, a.build))
    with_parallel = not a.no_parallel and shutil.which("parallel") is not None
    width, height = a.size.split("x")
    cores = os.cpu_count() or 1
    counts = sorted({1, 2, 4, cores})
    root = tempfile.mkdtemp(prefix="tarnwick-farm-scale-")
    cluster = SlurmCluster(os.path.join(root, "slurm"), cpus=cores)
    os.makedirs(cluster.root)
    try:
        plates = os.path.join(root, "plates")
        os.makedirs(plates)
        subprocess.run([os.path.join(bin_dir, "tarnwick-bench-frames"), plates, str(a.frames), width, height, "tif"],
                       check=True, capture_output=True)
        frames = ["--frames", "1-%d" % a.frames]
        source = os.path.join(plates, "plate.####.tif")
        frame_bytes = os.path.getsize(os.path.join(plates, "plate.0001.tif"))
        cluster.start()
        # The controller's first job after it starts waits longer than the others: not measured.
        warm = os.path.join(root, "warm-up.sh")
        with open(warm, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(warm, 0o755)
        cluster.wait_job(cluster.submit(warm, "1", 1), [1], timeout=60, poll=0.2)

        def fresh(name):
            out = os.path.join(root, name)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            return out

        def chunk_of(n):
            return -(-a.frames // n)

        def task_count(n):
            return int(subprocess.run([tarnwick, "farm-plan"] + frames + ["--chunk", str(chunk_of(n))], check=True,
                                      capture_output=True, text=True).stdout)

        def one_process(n):
            out = fresh("one-%d" % n)
            t = time.monotonic()
            subprocess.run([tarnwick, "key", source] + frames + ["-o", os.path.join(out, "key.####.tif"), "-j",
                                                                 str(n), "-q"] + KEY, check=True)
            return {"total": time.monotonic() - t}

        def slurm_tasks(n):
            out = fresh("slurm-%d" % n)
            stamps = fresh("stamps-%d" % n)
            command = [tarnwick, "key", source] + frames + ["--chunk", str(chunk_of(n)), "--task", "auto", "-o",
                                                            os.path.join(out, "key.####.tif"), "-j", "1", "-q"] + KEY
            script = os.path.join(root, "task-%d.sh" % n)
            with open(script, "w") as f:
                f.write("#!/bin/sh\nstart=$(date +%%s.%%N)\n%s\nrc=$?\n"
                        "echo \"$start $(date +%%s.%%N) $rc\" > '%s/stamp.'$SLURM_ARRAY_TASK_ID\nexit $rc\n"
                        % (quoted(command), stamps))
            os.chmod(script, 0o755)
            tasks = task_count(n)
            t = time.time()
            job = cluster.submit(script, "1-%d" % tasks, 1)
            s = wait_for_stamps(stamps, tasks, 3600)
            first = min(start for start, _ in s.values())
            last = max(end for _, end in s.values())
            states = cluster.wait_job(job, range(1, tasks + 1), timeout=60, poll=0.2)
            bad = {k: v for k, v in states.items() if v != ("COMPLETED", "0:0")}
            if bad:
                sys.exit("farm-scale.py: tasks failed: %s" % bad)
            return {"total": last - t, "wait": first - t, "span": last - first}

        def parallel_jobs(n):
            out = fresh("parallel-%d" % n)
            job = quoted([tarnwick, "key", source] + frames + ["--chunk", str(chunk_of(n)), "-o",
                                                               os.path.join(out, "key.####.tif"), "-j", "1", "-q"]
                         + KEY) + " --task {}"
            t = time.monotonic()
            subprocess.run(["parallel", "--will-cite", "-j", str(n), job, ":::"] +
                           [str(k) for k in range(1, task_count(n) + 1)], check=True)
            return {"total": time.monotonic() - t}

        runs = [("-j %d" % n, lambda n=n: one_process(n)) for n in counts] + \
               [("slurm %d" % n, lambda n=n: slurm_tasks(n)) for n in counts]
        if with_parallel:
            runs += [("parallel %d" % n, lambda n=n: parallel_jobs(n)) for n in counts]
        times = {name: [] for name, _ in runs}
        load_before = os.getloadavg()[0]
        for r in range(a.rounds):
            for i in range(len(runs)):
                name, fn = runs[(i + r) % len(runs)]
                times[name].append(fn())
                # Each run's outputs go before the next: at 4K every run writes 4 GiB.
                for d in os.listdir(root):
                    if d.startswith(("one-", "slurm-", "parallel-")):
                        shutil.rmtree(os.path.join(root, d), ignore_errors=True)
        load_after = os.getloadavg()[0]

        def median(name, part="total"):
            return statistics.median(t[part] for t in times[name])

        print("%d frames %s (%.1f MiB each as 16-bit TIFF), %d rounds, %d cores, load average %.1f at the start, "
              "%.1f at the end" % (a.frames, a.size, frame_bytes / 2**20, a.rounds, cores, load_before, load_after))
        head = "| cores | tasks | -j N s | Slurm s | Slurm/-j | wait s | span s | span/-j |"
        if with_parallel:
            head += " parallel s | parallel/-j |"
        print(head)
        print("|" + "|".join("-" * (len(c) - 1) + ":" for c in head.split("|")[1:-1]) + "|")
        for n in counts:
            one, farm = median("-j %d" % n), median("slurm %d" % n)
            wait, span = median("slurm %d" % n, "wait"), median("slurm %d" % n, "span")
            line = "| %5d | %5d | %6.2f | %7.2f | %8.2f | %6.2f | %6.2f | %7.2f |" % (
                n, task_count(n), one, farm, farm / one, wait, span, span / one)
            if with_parallel:
                par = median("parallel %d" % n)
                line += " %10.2f | %11.2f |" % (par, par / one)
            print(line)
    except Skip as why:
        sys.exit("farm-scale.py: Slurm cannot run here: %s" % why)
    finally:
        cluster.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
