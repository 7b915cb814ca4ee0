#!/usr/bin/python3
"""Times ruziveduz-sweep: 16 runs of 2,000 agents x 2,000 ticks on one worker and on two (the speed-up, and the
sweep's own cost against the runs' own time measured in the workers), then the client's resident memory through a
sweep of 1,000 short runs against one of 100.

    /usr/bin/python3 bench/sweep_bench.py [--sweep build/release/bin/ruziveduz-sweep] [--workers 2]

The figures go to standard output; see bench/README.md."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HEAVY = """
script = '''
{creates}
'''
ticks = 2000
replicates = 8
seed = 1

[parameters]
swarming = [true, false]
"""

LIGHT = """
script = "create"
ticks = 10
every = 5
replicates = {runs}
seed = 1
"""

SUMMARY = re.compile(r"(\d+) runs, (\d+) run now in ([0-9.]+) s \(the cluster ready after ([0-9.]+) s\), "
                     r"their own time ([0-9.]+) s")
FINISHED = re.compile(r"run \d+ finished \((\d+)/(\d+)\)")


def kib(pid, field):
    """A VmRSS or VmHWM figure of a live process, in KiB; None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def run_sweep(program, experiment, out, workers, watch_memory=False):
    """Runs one sweep; returns (wall seconds of the whole command, its summary figures, RSS samples, peak RSS)."""
    started = time.monotonic()
    process = subprocess.Popen([program, experiment, "--out", out, "--workers", str(workers), "--force"],
                               stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    samples, peak, summary = [], None, None
    for line in process.stderr:  # one line per finished run (not a terminal), then the summary
        done = FINISHED.search(line)
        if done and watch_memory:
            k, total = int(done.group(1)), int(done.group(2))
            peak = kib(process.pid, "VmHWM") or peak
            if k in {1, total // 4, total // 2, 3 * total // 4, total}:
                samples.append((k, kib(process.pid, "VmRSS")))
        found = SUMMARY.search(line)
        if found:
            summary = found
            peak = kib(process.pid, "VmHWM") or peak
    process.wait()
    wall = time.monotonic() - started
    if process.returncode != 0 or summary is None:
        sys.exit(f"sweep_bench: {program} exited with status {process.returncode}")
    return wall, float(summary.group(3)), float(summary.group(4)), float(summary.group(5)), samples, peak


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sweep", default=os.path.join(here, "..", "build", "release", "bin", "ruziveduz-sweep"))
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)),
                        help="the workers of the parallel sweep (default: the CPUs this process may use)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        heavy = os.path.join(folder, "heavy.toml")
        with open(heavy, "w") as f:
            f.write(HEAVY.format(creates="\n".join(["create"] * 20)))
        print("16 runs of 2,000 agents x 2,000 ticks (swarming on and off, 8 replicates)")
        print(f"{'workers':>8} {'command s':>10} {'cluster s':>10} {'runs own s':>11} {'overhead':>9} "
              f"{'w/o start':>10}")
        tables, walls = [], {}
        for workers in (1, args.workers):
            out = os.path.join(folder, f"heavy-{workers}.csv")
            wall, _, ready, own, _, _ = run_sweep(args.sweep, heavy, out, workers)
            walls[workers] = wall
            # The overhead: the command's wall time against the runs' own time shared out over the workers, with
            # and without the start of the local cluster.
            overhead = wall / (own / workers) - 1
            running = (wall - ready) / (own / workers) - 1
            print(f"{workers:>8} {wall:>10.2f} {ready:>10.2f} {own:>11.2f} {overhead:>8.1%} {running:>10.1%}")
            with open(out, "rb") as f:
                tables.append(f.read())
        print(f"speed-up {args.workers} workers against 1: {walls[1] / walls[args.workers]:.2f}x; "
              f"tables identical: {tables[0] == tables[1]}")

        print("\nclient memory (the sweep command's own process, without its workers)")
        print(f"{'runs':>6} {'command s':>10} {'peak RSS MiB':>13}  RSS MiB after 1, 1/4, 1/2, 3/4, all runs")
        for runs in (100, 1000):
            light = os.path.join(folder, f"light-{runs}.toml")
            with open(light, "w") as f:
                f.write(LIGHT.format(runs=runs))
            wall, _, _, _, samples, peak = run_sweep(args.sweep, light, os.path.join(folder, f"light-{runs}.csv"),
                                                  args.workers, watch_memory=True)
            rss = ", ".join(f"{(r or 0) / 1024:.1f}" for _, r in samples)
            print(f"{runs:>6} {wall:>10.2f} {(peak or 0) / 1024:>13.1f}  {rss}")


if __name__ == "__main__":
    main()
