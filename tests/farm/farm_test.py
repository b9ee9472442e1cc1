#!/usr/bin/env python3
"""tarnwick as the task of a render farm, on a real engine.

--engine slurm: brings up a one-node Slurm cluster on 127.0.0.1 (its own munge key, state and
spool in a temporary folder, free ports), submits a job array that keys 64 frames in chunks,
cancels one task midway with scancel (SIGTERM) and kills another (SIGKILL), resubmits both with
the same script (--skip-existing), and checks that every frame was written exactly once, that no
temporary file is left, and that every output is byte-identical to one tarnwick run on this
machine. Everything it started is stopped at the end, whatever happened.

--engine parallel: the same through GNU parallel with local job slots, one job killed and the
failed job run again with --resume-failed; then the local-slot command line the docs give
(--task auto, parallel -N0) run over the finished frames.

Exits 77 (skipped) only when the engine's daemons cannot start here, saying why.
"""
import argparse
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

FRAMES = 64
CHUNK = 8
WIDTH, HEIGHT = 1280, 720
KEY_ARGS = ["--key", "0,0,255", "--threshold", "40"]
SKIP = 77


class Skip(Exception):
    pass


class DaemonExited(Exception):
    def __init__(self, name):
        super().__init__(name)
        self.name = name


def log(message):
    print(message, flush=True)


def write_png(path, frame):
    """A 16-bit RGB blue screen with a block of noise that moves with the frame: every frame is
    different, and its noise keeps the encoder busy long enough to be stopped midway."""
    blue = struct.pack(">HHH", 0, 0, 65535)
    left = (frame * 17) % (WIDTH // 2)
    block = WIDTH // 2
    rows = []
    for y in range(HEIGHT):
        if HEIGHT // 4 <= y < 3 * HEIGHT // 4:
            row = blue * left + os.urandom(block * 6) + blue * (WIDTH - left - block)
        else:
            row = blue * WIDTH
        rows.append(b"\0" + row)
    raw = zlib.compress(b"".join(rows), 1)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 16, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", raw))
        f.write(chunk(b"IEND", b""))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def wait_for(what, condition, timeout, poll=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(poll)
    raise AssertionError("timed out waiting for " + what)


def log_lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f]


def done_in_task(log_path, task):
    return sum(1 for l in log_lines(log_path) if l["task"] == task and l["status"] == "done")


class Farm:
    """The folders of one farm run and the checks made on them."""

    def __init__(self, root, tarnwick):
        self.root = root
        self.tarnwick = tarnwick
        self.plates = os.path.join(root, "plates")
        self.out = os.path.join(root, "out")
        self.reference = os.path.join(root, "reference")
        self.log = os.path.join(root, "farm.log")
        for d in (self.plates, self.out, self.reference):
            os.makedirs(d)
        for f in range(1, FRAMES + 1):
            write_png(os.path.join(self.plates, "plate.%04d.png" % f), f)
        run([tarnwick, "key", os.path.join(self.plates, "plate.####.png"), "--frames", "1-%d" % FRAMES, "-o",
             os.path.join(self.reference, "key.####.png"), "-q"] + KEY_ARGS)

    def task_command(self, task="auto"):
        """One task's command line: the same for every task and for a resubmission."""
        return [self.tarnwick, "key", os.path.join(self.plates, "plate.####.png"), "--frames", "1-%d" % FRAMES,
                "--chunk", str(CHUNK), "--task", task, "-o", os.path.join(self.out, "key.####.png"),
                "--skip-existing", "--log", self.log, "-j", "1", "-q"] + KEY_ARGS

    def tasks(self):
        r = run([self.tarnwick, "farm-plan", "--frames", "1-%d" % FRAMES, "--chunk", str(CHUNK)])
        return int(r.stdout)

    def outputs(self):
        return sorted(os.listdir(self.out))

    def written_times(self):
        return {n: os.stat(os.path.join(self.out, n)).st_mtime_ns for n in self.outputs()}

    def check_stopped_midway(self, task):
        mine = ["key.%04d.png" % f for f in range((task - 1) * CHUNK + 1, task * CHUNK + 1)]
        there = [n for n in mine if n in self.outputs()]
        assert 0 < len(there) < CHUNK, "task %d was not stopped midway: %d of its frames written" % (task, len(there))

    def check_only_whole_outputs(self):
        names = self.outputs()
        stray = [n for n in names if not (n.startswith("key.") and n.endswith(".png"))]
        assert not stray, "left behind: %s" % stray

    def check_final(self, before_rerun):
        self.check_only_whole_outputs()
        names = self.outputs()
        assert names == ["key.%04d.png" % f for f in range(1, FRAMES + 1)], names
        for n in names:
            with open(os.path.join(self.out, n), "rb") as a, open(os.path.join(self.reference, n), "rb") as b:
                assert a.read() == b.read(), n + " differs from the single-machine run"
        now = self.written_times()
        for n, t in before_rerun.items():
            assert now[n] == t, n + " was written again by the rerun"
        done = {}
        for l in log_lines(self.log):
            if l["status"] == "done":
                done[l["frame"]] = done.get(l["frame"], 0) + 1
        assert done == {f: 1 for f in range(1, FRAMES + 1)}, "frames not written exactly once: %s" % {
            f: n for f, n in done.items() if n != 1}
        log("every frame written exactly once, byte-identical to the single-machine run, nothing left behind")


class Process:
    """A daemon of ours, stopped by its pid at the end."""

    def __init__(self, name, cmd, env, logfile):
        self.name = name
        self.out = open(logfile, "w")
        self.proc = subprocess.Popen(cmd, env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()


class SlurmCluster:
    def __init__(self, root, cpus=None):
        self.root = root
        self.cpus = cpus
        self.daemons = []
        self.env = dict(os.environ)
        self.env["SLURM_CONF"] = os.path.join(root, "slurm.conf")

    def tail(self, name, lines=15):
        path = os.path.join(self.root, name)
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def start(self):
        for tool in ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "scancel", "scontrol", "sinfo"):
            if shutil.which(tool) is None and not os.path.exists("/usr/sbin/" + tool):
                raise Skip("%s is not installed (slurm-wlm and munge)" % tool)
        sbin = lambda tool: shutil.which(tool) or "/usr/sbin/" + tool
        munge = os.path.join(self.root, "munge")
        os.makedirs(munge, mode=0o700)
        for d in ("state", "spool"):
            os.makedirs(os.path.join(self.root, d))
        key = os.path.join(munge, "munge.key")
        run([sbin("mungekey"), "--create", "--keyfile", key, "--bits", "1024"])
        self.socket = os.path.join(munge, "munge.sock")
        self.daemons.append(Process("munged", [sbin("munged"), "--foreground", "--force", "--key-file", key,
                                                "--socket", self.socket, "--pid-file", os.path.join(munge, "munged.pid"),
                                                "--log-file", os.path.join(munge, "munged.log"),
                                                "--seed-file", os.path.join(munge, "munged.seed")],
                                    self.env, os.path.join(self.root, "munged.out")))
        try:
            wait_for("munge's socket", lambda: os.path.exists(self.socket), 10)
        except AssertionError:
            raise Skip("munged did not start:\n" + self.tail("munged.out") + self.tail("munge/munged.log"))
        # A port found free can be taken by another program before the daemon binds it: the
        # daemons are started again on other ports before the test gives up.
        for attempt in range(3):
            try:
                cpus = self._start_slurm(sbin)
                break
            except DaemonExited as e:
                why = "%s exited at start:\n%s%s" % (e.name, self.tail(e.name + ".out"), self.tail(e.name + ".log"))
                busy = "already in use" in why or "Address in use" in why
                for d in [d for d in self.daemons if d.name != "munged"]:
                    d.stop()
                self.daemons = [d for d in self.daemons if d.name == "munged"]
                if not busy or attempt == 2:
                    raise Skip(why)
                log("slurm: a port was taken, starting again on others")
        log("slurm: one node of %d CPUs up on 127.0.0.1" % cpus)

    def _start_slurm(self, sbin):
        """slurmctld and slurmd on free ports, up to an idle node; the number of CPUs."""
        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        host = socket.gethostname()
        cpus = self.cpus or max(2, min(8, os.cpu_count() or 2))
        conf = {
            "ClusterName": "tarnwick",
            "SlurmctldHost": "%s(127.0.0.1)" % host.split(".")[0],
            "SlurmctldPort": free_port(),
            "SlurmdPort": free_port(),
            "SlurmUser": user,
            "SlurmdUser": user,
            "AuthType": "auth/munge",
            "AuthInfo": "socket=" + self.socket,
            "CredType": "cred/munge",
            "StateSaveLocation": os.path.join(self.root, "state"),
            "SlurmdSpoolDir": os.path.join(self.root, "spool"),
            "SlurmctldPidFile": os.path.join(self.root, "slurmctld.pid"),
            "SlurmdPidFile": os.path.join(self.root, "slurmd.pid"),
            "SlurmctldLogFile": os.path.join(self.root, "slurmctld.log"),
            "SlurmdLogFile": os.path.join(self.root, "slurmd.log"),
            "ProctrackType": "proctrack/linuxproc",
            "TaskPlugin": "task/none",
            "SchedulerType": "sched/builtin",
            # Tasks start as soon as they are submitted, as on a farm tuned for many short tasks.
            "SchedulerParameters": "batch_sched_delay=0,sched_min_interval=0",
            "SelectType": "select/cons_tres",
            "SelectTypeParameters": "CR_Core",
            "MpiDefault": "none",
            "ReturnToService": 2,
            "SwitchType": "switch/none",
            "JobAcctGatherType": "jobacct_gather/none",
            "AccountingStorageType": "accounting_storage/none",
            "JobCompType": "jobcomp/none",
            # A cancelled task gets SIGTERM, and SIGKILL this many seconds later.
            "KillWait": 3,
            "InactiveLimit": 0,
            "MinJobAge": 600,
        }
        with open(self.env["SLURM_CONF"], "w") as f:
            for k, v in conf.items():
                f.write("%s=%s\n" % (k, v))
            f.write("NodeName=farm-node NodeAddr=127.0.0.1 NodeHostname=%s CPUs=%d State=UNKNOWN\n" % (host, cpus))
            f.write("PartitionName=farm Nodes=farm-node Default=YES MaxTime=INFINITE State=UP\n")
        self.daemons.append(Process("slurmctld", [sbin("slurmctld"), "-D", "-i"], self.env,
                                    os.path.join(self.root, "slurmctld.out")))
        self.daemons.append(Process("slurmd", [sbin("slurmd"), "-D", "-N", "farm-node"], self.env,
                                    os.path.join(self.root, "slurmd.out")))

        def idle():
            for d in self.daemons:
                if d.proc.poll() is not None:
                    raise DaemonExited(d.name)
            r = subprocess.run(["sinfo", "-h", "-o", "%t"], env=self.env, capture_output=True, text=True)
            return r.returncode == 0 and r.stdout.strip() == "idle"

        try:
            wait_for("the node to be idle", idle, 30)
        except AssertionError:
            raise Skip("the Slurm node never became idle:\n" + self.tail("slurmctld.log") + self.tail("slurmd.log"))
        return cpus

    def stop(self):
        if not self.daemons:
            return
        # Tasks still running are cancelled while the controller lives; whatever that does, the
        # daemons are stopped.
        controller = [d for d in self.daemons if d.name == "slurmctld" and d.proc.poll() is None]
        if controller and os.path.exists(self.env["SLURM_CONF"]):
            try:
                user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
                subprocess.run(["scancel", "--user", user], env=self.env, capture_output=True, timeout=15)
            except (OSError, subprocess.TimeoutExpired) as e:
                log("slurm: scancel at the end failed: %s" % e)
        for d in reversed(self.daemons):
            d.stop()
        self.daemons = []

    def submit(self, script, array, cpus):
        r = run(["sbatch", "--parsable", "--array=" + array, "--cpus-per-task=%d" % cpus,
                 "--output=" + os.path.join(self.root, "task-%A_%a.out"), script], env=self.env)
        return r.stdout.strip().split(";")[0]

    def states(self, job):
        """{task: (state, exit code)} of a job array's tasks."""
        r = subprocess.run(["scontrol", "-o", "show", "job", job], env=self.env, capture_output=True, text=True)
        states = {}
        for line in r.stdout.splitlines():
            fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
            if "ArrayTaskId" in fields and fields["ArrayTaskId"].isdigit():
                states[int(fields["ArrayTaskId"])] = (fields.get("JobState"), fields.get("ExitCode"))
        return states

    def wait_job(self, job, tasks, timeout=90, poll=0.05):
        ended = {"COMPLETED", "CANCELLED", "FAILED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY"}

        def over():
            s = self.states(job)
            return len(s) == len(tasks) and all(state in ended for state, _ in s.values())

        wait_for("job %s to end" % job, over, timeout, poll)
        return self.states(job)


def slurm(root, tarnwick):
    farm = Farm(root, tarnwick)
    cluster = SlurmCluster(os.path.join(root, "slurm"))
    os.makedirs(cluster.root)
    try:
        cluster.start()
        script = os.path.join(root, "key.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n# One chunk per array task; the same script resubmits failed tasks.\nexec %s\n"
                    % " ".join("'%s'" % a for a in farm.task_command("auto")))
        os.chmod(script, 0o755)
        tasks = farm.tasks()
        job = cluster.submit(script, "1-%d" % tasks, 2)
        log("slurm: job %s, array 1-%d" % (job, tasks))
        # Task 3 cancelled as a user or a time limit does (SIGTERM, then SIGKILL), task 5 killed.
        wait_for("task 3 to write two frames", lambda: done_in_task(farm.log, 3) >= 2, 60)
        run(["scancel", "%s_3" % job], env=cluster.env)
        wait_for("task 5 to write two frames", lambda: done_in_task(farm.log, 5) >= 2, 60)
        run(["scancel", "--full", "--signal=KILL", "%s_5" % job], env=cluster.env)
        states = cluster.wait_job(job, range(1, tasks + 1))
        log("slurm: tasks ended: %s" % {t: s for t, (s, _) in sorted(states.items())})
        for t, (state, code) in states.items():
            expected = "CANCELLED" if t in (3, 5) else "COMPLETED"
            assert state == expected and (t in (3, 5) or code == "0:0"), "task %d: %s %s" % (t, state, code)
        farm.check_stopped_midway(3)
        farm.check_stopped_midway(5)
        farm.check_only_whole_outputs()
        before = farm.written_times()
        again = cluster.submit(script, "3,5", 2)
        states = cluster.wait_job(again, (3, 5))
        assert all(s == ("COMPLETED", "0:0") for s in states.values()), states
        farm.check_final(before)
        skipped = [l for l in log_lines(farm.log) if l["status"] == "skipped"]
        assert skipped and all(l["task"] in (3, 5) for l in skipped), skipped
    finally:
        cluster.stop()


def parallel(root, tarnwick):
    if shutil.which("parallel") is None:
        raise Skip("GNU parallel is not installed")
    farm = Farm(root, tarnwick)
    pids = os.path.join(root, "pids")
    os.makedirs(pids)
    joblog = os.path.join(root, "jobs.log")
    # The job writes its shell's pid, which the exec'd tarnwick keeps, for the test to kill.
    job = "echo $$ > %s/{#}; exec %s" % (pids, " ".join("'%s'" % a for a in farm.task_command("auto")))
    tasks = farm.tasks()
    command = ["parallel", "--will-cite", "--joblog", joblog, "-j", "4", job, ":::"] + [str(t) for t in
                                                                                        range(1, tasks + 1)]
    first = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        wait_for("job 3 to write two frames", lambda: done_in_task(farm.log, 3) >= 2, 60)
        with open(os.path.join(pids, "3")) as f:
            os.kill(int(f.read()), signal.SIGKILL)
        out, _ = first.communicate(timeout=90)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    assert first.returncode == 1, "parallel: %d failed jobs, not 1:\n%s" % (first.returncode, out)
    farm.check_stopped_midway(3)
    farm.check_only_whole_outputs()
    before = farm.written_times()
    rerun = subprocess.run(command[:2] + ["--resume-failed"] + command[2:], capture_output=True, text=True, timeout=90)
    assert rerun.returncode == 0, rerun.stdout + rerun.stderr
    with open(joblog) as f:
        runs = [line.split("\t") for line in f.read().splitlines()[1:]]
    assert [r[0] for r in runs].count("3") == 2 and len(runs) == tasks + 1, runs
    farm.check_final(before)
    # The local-slot form docs/farms.md gives: tarnwick's command line as it is, --task auto,
    # and -N0 so that parallel does not append the task number as one more argument. Every
    # frame is done, so each task finds its frames finished and says so in the log.
    skipped_before = sum(1 for l in log_lines(farm.log) if l["status"] == "skipped")
    local = subprocess.run(["parallel", "--will-cite", "-j", "4", "-N0"] + farm.task_command("auto") +
                           [":::"] + [str(t) for t in range(1, tasks + 1)], capture_output=True, text=True, timeout=90)
    assert local.returncode == 0, "parallel -N0 with --task auto: " + local.stdout + local.stderr
    skipped = [l for l in log_lines(farm.log) if l["status"] == "skipped"][skipped_before:]
    assert sorted({l["task"] for l in skipped}) == list(range(1, tasks + 1)), skipped
    farm.check_final(before)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", choices=("slurm", "parallel"), required=True)
    parser.add_argument("--tarnwick", required=True)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="tarnwick-farm-%s-" % args.engine)
    started = time.monotonic()
    try:
        (slurm if args.engine == "slurm" else parallel)(root, os.path.abspath(args.tarnwick))
        log("%s: passed in %.1f s" % (args.engine, time.monotonic() - started))
        return 0
    except Skip as why:
        log("SKIPPED: %s farm test: %s" % (args.engine, why))
        return SKIP
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
