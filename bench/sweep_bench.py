#!/usr/bin/python3
"""Times ruziveduz-sweep: 16 runs of 2,000 agents x 2,000 ticks on one worker and on two, taken in turn a few times
(the speed-up, the sweep's own cost against the runs' own time measured in the workers, and the same runs in plain
process pools of one and two processes without Dask as a yardstick), then the client's resident memory through a
sweep of 1,000 short runs against one of 100, on the local cluster (whose scheduler shares the sweep's process) and
on a dask-scheduler of its own (the sweep's process is then the client alone). The workers need the module:
PYTHONPATH=build/release/python, or the package python3-ruziveduz.

    /usr/bin/python3 bench/sweep_bench.py [--sweep build/release/bin/ruziveduz-sweep] [--workers 2] [--pairs 3]

The figures go to standard output; see bench/README.md."""
import argparse
import contextlib
import os
import re
import socket
import statistics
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


def run_sweep(program, experiment, out, workers, watch_memory=False, scheduler=None):
    """Runs one sweep; returns (wall seconds of the whole command, its summary figures, RSS samples, peak RSS)."""
    started = time.monotonic()
    where = ["--scheduler", scheduler] if scheduler else ["--workers", str(workers)]
    process = subprocess.Popen([program, experiment, "--out", out, *where, "--force"],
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


@contextlib.contextmanager
def external_cluster(folder, workers):
    """dask-scheduler and dask-worker processes on 127.0.0.1, so that the sweep's process holds only the client."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    address = f"tcp://127.0.0.1:{port}"
    log = open(os.path.join(folder, "cluster.log"), "w")
    scheduler = subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", str(port), "--no-dashboard"],
                                 stdout=log, stderr=subprocess.STDOUT)
    worker = subprocess.Popen(["dask-worker", address, "--nthreads", "1", "--nworkers", str(workers), "--host",
                               "127.0.0.1", "--no-dashboard"], stdout=log, stderr=subprocess.STDOUT)
    try:
        from distributed import Client

        with Client(address, timeout=30) as client:
            client.wait_for_workers(workers, timeout=60)
        yield address
    finally:
        for p in (worker, scheduler):
            p.terminate()
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        log.close()


def plain_run(task):
    import ruziveduz_sweep

    ruziveduz_sweep.run_in_worker(task)


def plain_wall(experiment, processes):
    """The wall time of the experiment's runs on a plain process pool of `processes` forked processes, without
    Dask, each taking the next run as it is free: the yardstick of what running side by side gives here."""
    import multiprocessing

    import ruziveduz_sweep

    loaded = ruziveduz_sweep.load_experiment(experiment)
    tasks = [loaded.task(index) for index in range(loaded.runs)]
    with multiprocessing.get_context("fork").Pool(processes) as pool:
        started = time.monotonic()
        for _ in pool.imap_unordered(plain_run, tasks, chunksize=1):
            pass
        return time.monotonic() - started


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sweep", default=os.path.join(here, "..", "build", "release", "bin", "ruziveduz-sweep"))
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)),
                        help="the workers of the parallel sweep (default: the CPUs this process may use)")
    parser.add_argument("--pairs", type=int, default=3,
                        help="sweeps on one worker and on --workers, taken in turn (default 3)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        heavy = os.path.join(folder, "heavy.toml")
        with open(heavy, "w") as f:
            f.write(HEAVY.format(creates="\n".join(["create"] * 20)))
        print("16 runs of 2,000 agents x 2,000 ticks (swarming on and off, 8 replicates)")
        print(f"{'pair':>4} {'workers':>8} {'command s':>10} {'cluster s':>10} {'sweep s':>8} {'runs own s':>11} "
              f"{'overhead':>9} {'sweeping':>9}")
        tables, whole, sweeps, ceilings = set(), [], [], []
        for pair in range(1, args.pairs + 1):
            figures = {}
            for workers in (1, args.workers):
                out = os.path.join(folder, f"heavy-{workers}.csv")
                wall, inner, ready, own, _, _ = run_sweep(args.sweep, heavy, out, workers)
                # "sweep s" is the sweep from its cluster being ready to its table written, without Python's start,
                # its imports and its exit. The overhead is the command's wall time against the runs' own time
                # shared out over the workers; "sweeping" is the sweep's own cost alone (scheduling, collecting,
                # writing, and the last runs' uneven end) against the same.
                figures[workers] = wall, inner - ready
                overhead = wall / (own / workers) - 1
                sweeping = (inner - ready) / (own / workers) - 1
                print(f"{pair:>4} {workers:>8} {wall:>10.2f} {ready:>10.2f} {inner - ready:>8.2f} {own:>11.2f} "
                      f"{overhead:>8.1%} {sweeping:>8.1%}")
                with open(out, "rb") as f:
                    tables.add(f.read())
            whole.append(figures[1][0] / figures[args.workers][0])
            sweeps.append(figures[1][1] / figures[args.workers][1])
            # The same runs without Dask, on a plain process pool of one and of as many processes as there are
            # workers: what running side by side gives on this machine, with nothing but the runs to share out.
            ceilings.append(plain_wall(heavy, 1) / plain_wall(heavy, args.workers))
        for name, ratios in (("the whole command", whole), ("the sweep from its cluster ready", sweeps),
                             ("the runs on a plain process pool", ceilings)):
            print(f"speed-up {args.workers} workers against 1, {name}: median {statistics.median(ratios):.2f}x "
                  f"({', '.join(f'{r:.2f}' for r in ratios)})")
        print(f"tables identical: {len(tables) == 1}")

        print("\nclient memory (the sweep command's own process, without its workers)")
        print(f"{'runs':>38} {'command s':>10} {'peak RSS MiB':>13}  RSS MiB after 1, 1/4, 1/2, 3/4, all runs")
        for runs, scheduler in ((100, None), (1000, None), (1000, "external")):
            light = os.path.join(folder, f"light-{runs}.toml")
            with open(light, "w") as f:
                f.write(LIGHT.format(runs=runs))
            out = os.path.join(folder, f"light-{runs}.csv")
            if scheduler:
                with external_cluster(folder, args.workers) as address:
                    wall, _, _, _, samples, peak = run_sweep(args.sweep, light, out, 0, True, address)
            else:
                wall, _, _, _, samples, peak = run_sweep(args.sweep, light, out, args.workers, True)
            rss = ", ".join(f"{(r or 0) / 1024:.1f}" for _, r in samples)
            label = f"{runs}" + (" on a dask-scheduler of its own" if scheduler else " on the local cluster")
            print(f"{label:>38} {wall:>10.2f} {(peak or 0) / 1024:>13.1f}  {rss}")


if __name__ == "__main__":
    main()
