#!/usr/bin/env python3
"""A 4K key from Python: the time of one tarnwick.key (and composite) call on arrays, of this
build and, with --before, of another build in the same run, alternating round by round, each
build's module in a process of its own pinned to one core (taskset), so that both see the same
machine. Every figure is the median of a process's calls, then the median over the rounds (the
fastest round beside it); the load (uptime) is printed before and after, as the machine is
shared.

Cases: a 16-bit RGBA plate keyed in place (the plug-in's own layout: no conversion), the same
into a new array, an 8-bit RGB plate into a new array, and a composite of two 16-bit plates.

Usage: python3 bench/python-key.py [BUILD_DIR] [--before BUILD_DIR] [--rounds R] [--calls N]
                                   [--cpu C]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

CASES = ["key16_in_place", "key16", "key8", "composite16"]


def child(calls):
    import numpy as np
    import tarnwick

    h, w = 2160, 3840
    rng = np.random.default_rng(1)
    plate16 = rng.integers(0, 65536, (h, w, 4), dtype=np.uint16)
    plate16[: h // 2, :, :3] = (0, 0, 65535)  # half the frame is the key
    plate8 = (plate16[..., :3] >> 8).astype(np.uint8)
    bg16 = rng.integers(0, 65536, (h, w, 4), dtype=np.uint16)
    out16 = np.empty_like(plate16)
    out8 = np.empty((h, w, 4), np.uint8)
    work = plate16.copy()
    runs = {
        "key16_in_place": lambda: tarnwick.key(work, key=(0, 0, 255), threshold=10, out=work),
        "key16": lambda: tarnwick.key(plate16, key=(0, 0, 255), threshold=10, out=out16),
        "key8": lambda: tarnwick.key(plate8, key=(0, 0, 255), threshold=10, out=out8),
        "composite16": lambda: tarnwick.composite(plate16, bg16, key=(0, 0, 255), threshold=10, out=out16),
    }
    figures = {}
    for name in CASES:
        runs[name]()  # warm: the module loaded, the pages of the arrays faulted in
        times = []
        for _ in range(calls):
            started = time.perf_counter()
            runs[name]()
            times.append(time.perf_counter() - started)
        figures[name] = statistics.median(times) * 1000
    print(json.dumps(figures))


def run_build(build, calls, cpu):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"),
               TARNWICK_PLUGIN_PATH=os.path.join(build, "bin"))
    r = subprocess.run(["taskset", "-c", str(cpu), sys.executable, __file__, "--child", "--calls", str(calls)],
                       env=env, capture_output=True, text=True, check=False)
    if r.returncode != 0:
        sys.exit(f"python-key: the run of {build} failed:\n{r.stderr}")
    return json.loads(r.stdout.strip().splitlines()[-1])


def load():
    return subprocess.run(["uptime"], capture_output=True, text=True, check=False).stdout.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--before")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--calls", type=int, default=15)
    parser.add_argument("--cpu", type=int, default=1)
    parser.add_argument("--child", action="store_true")
    args = parser.parse_args()
    if args.child:
        child(args.calls)
        return
    builds = {"this": os.path.abspath(args.build)}
    if args.before:
        builds["before"] = os.path.abspath(args.before)
    print("load before:", load())
    rounds = {name: [] for name in builds}
    for r in range(args.rounds):
        order = list(builds) if r % 2 == 0 else list(reversed(builds))
        for name in order:
            rounds[name].append(run_build(builds[name], args.calls, args.cpu))
    print("load after: ", load())
    print(f"{args.rounds} rounds of {args.calls} calls, on core {args.cpu}; ms per call: median of the rounds "
          "(fastest round)")
    for case in CASES:
        line = f"  {case:15}"
        medians = {}
        for name in builds:
            values = [f[case] for f in rounds[name]]
            medians[name] = statistics.median(values)
            line += f"  {name} {medians[name]:7.2f} ({min(values):6.2f})"
        if "before" in medians:
            line += f"  this/before {medians['this'] / medians['before']:.3f}"
        print(line)


if __name__ == "__main__":
    main()
