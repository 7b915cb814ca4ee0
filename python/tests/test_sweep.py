"""ruziveduz-sweep on real Dask clusters: the same table, byte for byte, on a scheduler with two workers, on the
default local cluster, on one worker, after a worker is killed and after the client is interrupted and resumed; each
run's rows are what ruziveduz-batch prints for the script --show gives; bad input is refused before any run."""
import contextlib
import os
import shlex
import signal
import socket
import subprocess
import sys
import time

import pytest

import ruziveduz_sweep

SWEEP = os.environ["RUZIVEDUZ_SWEEP_PROGRAM"]
BATCH = os.environ["RUZIVEDUZ_BATCH_PROGRAM"]

# 6 runs of 100 agents x 60 ticks: 3 radii x 2 replicates, a row every 20 ticks.
SMALL = """
script = '''
create   # a hundred agents
swarming on
tick 5
'''
ticks = 60
every = 20
replicates = 2
seed = 7

[parameters]
interakt-radius = [20, 50, 90]
mouse = [[400, 300]]
"""

# Longer runs, so that a worker or the client can be stopped while runs are under way: 8 runs of 1,000 agents.
LONG = """
script = "mouse 200 150"
ticks = 1500
every = 500
replicates = 4
seed = 99

[parameters]
create = [10]
swarming = [true, false]
"""


def sweep(args, timeout=240, **kwargs):
    return subprocess.run([SWEEP, *map(str, args)], capture_output=True, text=True, timeout=timeout, check=False,
                          **kwargs)


def write(folder, text, name="exp.toml"):
    path = folder / name
    path.write_text(text)
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(f"waited {seconds} s for {what}")


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


@contextlib.contextmanager
def dask_cluster(tmp_path, workers=2):
    """A real dask-scheduler and dask-worker processes (one thread each, no nanny) on 127.0.0.1; yields (address,
    worker processes); all of them are stopped whatever happens."""
    env = dict(os.environ)  # PYTHONPATH: this build's python/ folder, where both modules are
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    processes = []
    logs = []
    try:
        log = open(tmp_path / "scheduler.log", "w")
        logs.append(log)
        processes.append(subprocess.Popen(
            ["/usr/bin/dask-scheduler", "--host", "127.0.0.1", "--port", str(port), "--no-dashboard",
             "--no-show"], stdout=log, stderr=subprocess.STDOUT, env=env, cwd=tmp_path))
        wait_for(lambda: _listening(port), 30, "the scheduler")
        for n in range(workers):
            log = open(tmp_path / f"worker{n}.log", "w")
            logs.append(log)
            processes.append(subprocess.Popen(
                ["/usr/bin/dask-worker", address, "--nthreads", "1", "--nworkers", "1", "--no-nanny",
                 "--host", "127.0.0.1", "--no-dashboard", "--local-directory", str(tmp_path / f"w{n}")],
                stdout=log, stderr=subprocess.STDOUT, env=env, cwd=tmp_path))
        from distributed import Client

        with Client(address, timeout=30) as client:
            client.wait_for_workers(workers, timeout=60)
        yield address, processes[1:]
    finally:
        for p in reversed(processes):
            stop(p)
        for log in logs:
            log.close()


def _listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """The small experiment swept on one worker: (experiment path, table bytes)."""
    folder = tmp_path_factory.mktemp("reference")
    experiment = write(folder, SMALL)
    done = sweep([experiment, "--out", folder / "table.csv", "--workers", 1])
    assert done.returncode == 0, done.stderr
    return experiment, (folder / "table.csv").read_bytes()


def test_the_table_is_the_same_on_a_cluster_and_on_local_ones(reference, tmp_path):
    experiment, table = reference
    rows = table.decode().splitlines()
    header = rows[0].split(",")
    assert header[:4] == ["run", "interakt-radius", "mouse", "seed"] and header[4] == "tick"
    assert [r.split(",")[0] for r in rows[1:]] == [str(run) for run in range(6) for _ in range(3)]
    assert [r.split(",")[4] for r in rows[1:4]] == ["20", "40", "60"]  # the base script's 5 ticks come first
    assert {r.split(",")[2] for r in rows[1:]} == {"400 300"}

    done = sweep([experiment, "--out", tmp_path / "local.csv"])  # one worker per CPU
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "local.csv").read_bytes() == table
    assert not (tmp_path / "local.csv.runs").exists()  # removed once the table is written

    # Runs on more threads than this machine may have processors: the same rows.
    threaded = write(tmp_path, "threads = 5\n" + SMALL)
    done = sweep([threaded, "--out", tmp_path / "threaded.csv", "--workers", 1])
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "threaded.csv").read_bytes() == table

    with dask_cluster(tmp_path) as (address, _):
        done = sweep([experiment, "--out", tmp_path / "cluster.csv", "--scheduler", address])
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "cluster.csv").read_bytes() == table


def test_show_gives_the_script_whose_batch_rows_are_the_runs_rows(reference, tmp_path):
    experiment, table = reference
    rows = table.decode().splitlines()
    for run in (0, 3, 5):
        done = sweep([experiment, "--show", run])
        assert done.returncode == 0, done.stderr
        comments = [line for line in done.stdout.splitlines() if line.startswith("#")]
        assert f"seed {ruziveduz_sweep.run_seed(7, run)}" in comments[0]
        command = shlex.split(comments[1].lstrip("# "))
        assert command[0] == "ruziveduz-batch"
        (tmp_path / command[-1]).write_text(done.stdout)
        batch = subprocess.run([BATCH, *command[1:]], cwd=tmp_path, capture_output=True, text=True, timeout=60,
                               check=True)
        prefix = f"{run},{rows[1 + 3 * run].split(',')[1]},400 300,{ruziveduz_sweep.run_seed(7, run)},"
        batch_rows = batch.stdout.splitlines()
        assert batch_rows[0] == rows[0].split(",", 4)[4]
        assert [prefix + r for r in batch_rows[1:]] == [r for r in rows if r.startswith(f"{run},")]


def test_run_seeds_are_splitmix64_outputs():
    # SplitMix64 from 1234567: its first outputs, of which each run takes the top 32 bits.
    outputs = [6457827717110365317, 3203168211198807973, 9817491932198370423, 4593380528125082431]
    assert [ruziveduz_sweep.run_seed(1234567, run) for run in range(4)] == [x >> 32 for x in outputs]
    seeds = {ruziveduz_sweep.run_seed(0, run) for run in range(10000)}
    assert len(seeds) > 9980 and all(0 <= s < 2**32 for s in seeds)


@pytest.fixture(scope="module")
def long_reference(tmp_path_factory):
    folder = tmp_path_factory.mktemp("long")
    experiment = write(folder, LONG)
    done = sweep([experiment, "--out", folder / "table.csv", "--workers", 2])
    assert done.returncode == 0, done.stderr
    return experiment, (folder / "table.csv").read_bytes()


def test_a_killed_worker_changes_nothing(long_reference, tmp_path):
    experiment, table = long_reference
    out = tmp_path / "table.csv"
    with dask_cluster(tmp_path) as (address, workers):
        client = subprocess.Popen([SWEEP, experiment, "--out", out, "--scheduler", address, "--keep-runs"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            runs = tmp_path / "table.csv.runs"
            wait_for(lambda: runs.is_dir() and any(runs.glob("run-*.csv")), 120, "a first finished run")
            os.kill(workers[0].pid, signal.SIGKILL)  # it was running its second run
            _, err = client.communicate(timeout=240)
        finally:
            stop(client)
    assert client.returncode == 0, err
    assert out.read_bytes() == table


@pytest.mark.parametrize("after", [0.0, 0.3, 0.6])
def test_ctrl_c_while_the_local_cluster_starts_stops_the_sweep_cleanly(long_reference, tmp_path, after):
    """Ctrl+C from a terminal reaches the whole process group: the command, its fork server and its workers."""
    import psutil

    experiment, _ = long_reference
    out = tmp_path / "table.csv"
    client = subprocess.Popen([SWEEP, experiment, "--out", out, "--workers", "2"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        def fork_server_started():
            with contextlib.suppress(psutil.Error):
                return any("forkserver" in " ".join(child.cmdline()) for child in psutil.Process(client.pid).children())
            return False

        wait_for(fork_server_started, 60, "the fork server")
        time.sleep(after)
        os.killpg(client.pid, signal.SIGINT)
        _, err = client.communicate(timeout=60)
    finally:
        stop(client)
    assert client.returncode == 130, err
    assert "Traceback" not in err and "ERROR" not in err, err
    assert not out.exists()

    def group_gone():
        try:
            os.killpg(client.pid, 0)
        except ProcessLookupError:
            return True
        return False

    wait_for(group_gone, 20, "the sweep's processes to end")


def test_an_interrupted_sweep_resumes_without_running_finished_runs_again(long_reference, tmp_path):
    experiment, table = long_reference
    out = tmp_path / "table.csv"
    runs = tmp_path / "table.csv.runs"
    client = subprocess.Popen([SWEEP, experiment, "--out", out, "--workers", "1", "--keep-runs"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        wait_for(lambda: runs.is_dir() and len(list(runs.glob("run-*.csv"))) >= 2, 120, "two finished runs")
        client.send_signal(signal.SIGINT)
        _, err = client.communicate(timeout=60)
    finally:
        stop(client)
    assert client.returncode == 130, err
    assert "--resume" in err and not out.exists()
    kept = {p.name: p.stat().st_mtime_ns for p in runs.glob("run-*.csv")}
    assert 2 <= len(kept) < 8

    again = sweep([experiment, "--out", out, "--keep-runs"])
    assert again.returncode == 2 and "--resume" in again.stderr  # the unfinished runs are not taken over silently

    resumed = sweep([experiment, "--out", out, "--resume", "--workers", 2, "--keep-runs"])
    assert resumed.returncode == 0, resumed.stderr
    assert f"8 runs, {8 - len(kept)} run now" in resumed.stderr
    assert out.read_bytes() == table
    assert {name: (runs / name).stat().st_mtime_ns for name in kept} == kept

    write(tmp_path, LONG.replace("ticks = 1500", "ticks = 1000"), experiment.name)
    changed = sweep([tmp_path / experiment.name, "--out", out, "--resume"])
    assert changed.returncode == 2 and "another experiment" in changed.stderr
    assert out.read_bytes() == table


BAD_INPUTS = {
    "TOML syntax": ("ticks = 60\nreplicates = = 2\n", [], ["line 2", "column"]),
    "unknown key": ("ticks = 60\nscript = ''\nrepeats = 2\n", [], ["'repeats'", "replicates"]),
    "unknown parameter": ("ticks = 60\nscript = ''\n[parameters]\nradius = [10]\n", [],
                          ["'radius'", "interakt-radius, mouse-radius, swarming, cells, lines, mouse, attract-repel, "
                                       "create"]),
    "bad value": ("ticks = 60\nscript = ''\n[parameters]\nswarming = [true, 3]\n", [], ["swarming", "3"]),
    "bad point": ("ticks = 60\nscript = ''\n[[combinations]]\nmouse = [1, 2, 3]\n", [], ["mouse", "[X, Y]"]),
    "unlike combinations": ("ticks = 6\nscript = ''\n[[combinations]]\ncells = true\n[[combinations]]\nlines = true\n",
                            [], ["combinations 2"]),
    "no ticks": ("script = 'create'\n", [], ["'ticks'"]),
    "no threads": ("ticks = 60\nscript = ''\nthreads = 0\n", [], ["threads: 0 is not an integer from 1 to 1024"]),
    "bad script line": ("ticks = 60\nscript = '''\ncreate\nfly away\n'''\n", [], ["script:2:", "fly"]),
    "printing script": ("ticks = 60\nscript = '''\ncreate\ntick 3\nstats\n'''\n", [], ["script:3:", "stats"]),
    "ppi after a command": ("ticks = 60\nscript = '''\ncreate\nppi 96\n'''\n", [], ["script:2:", "ppi"]),
    "missing script file": ("ticks = 60\nscript-file = 'nowhere.txt'\n", [], ["nowhere.txt"]),
    "existing table": ("ticks = 60\nscript = 'create'\n", ["--out", "{existing}"], ["exists", "--force"]),
    "show out of range": ("ticks = 60\nscript = 'create'\nreplicates = 3\n", ["--show", "3"], ["0 to 2"]),
}


@pytest.mark.parametrize("case", BAD_INPUTS)
def test_bad_input_is_refused_before_any_run(case, tmp_path):
    text, args, fragments = BAD_INPUTS[case]
    experiment = write(tmp_path, text)
    existing = tmp_path / "existing.csv"
    existing.write_text("a user's table\n")
    args = [a.format(existing=existing) for a in args] or ["--out", tmp_path / "new.csv"]
    done = sweep([experiment, *args], timeout=60)
    assert done.returncode == 2, done.stderr
    for fragment in fragments:
        assert fragment in done.stderr
    assert existing.read_text() == "a user's table\n"
    assert not (tmp_path / "new.csv").exists() and not (tmp_path / "new.csv.runs").exists()


def test_an_unreachable_scheduler_fails_within_ten_seconds(tmp_path):
    experiment = write(tmp_path, SMALL)
    started = time.monotonic()
    done = sweep([experiment, "--out", tmp_path / "t.csv", "--scheduler", f"tcp://127.0.0.1:{free_port()}"])
    assert done.returncode == 1 and "scheduler" in done.stderr
    assert time.monotonic() - started < 10
    assert not (tmp_path / "t.csv").exists() and not (tmp_path / "t.csv.runs").exists()


def test_the_radius_example_sweeps_and_plots(tmp_path):
    """examples/radius_sweep.toml with fewer ticks and replicates, then examples/plot_sweep.py on its table."""
    examples = os.environ["RUZIVEDUZ_EXAMPLES"]
    with open(os.path.join(examples, "radius_sweep.toml")) as f:
        text = f.read()
    assert "replicates = 10" in text and "ticks = 300" in text
    experiment = write(tmp_path, text.replace("replicates = 10", "replicates = 2").replace("ticks = 300", "ticks = 50"))
    done = sweep([experiment, "--out", tmp_path / "radius.csv"])
    assert done.returncode == 0, done.stderr
    plotted = subprocess.run([sys.executable, os.path.join(examples, "plot_sweep.py"), tmp_path / "radius.csv",
                              tmp_path / "radius.png"], capture_output=True, text=True, timeout=120, check=False)
    assert plotted.returncode == 0, plotted.stderr
    summary = plotted.stdout.splitlines()
    assert summary[0].split() == ["swarming", "interakt-radius", "mean", "count", "half"]
    assert len(summary) == 1 + 2 * 10 and all(line.split()[3] == "2" for line in summary[1:])
    assert (tmp_path / "radius.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
