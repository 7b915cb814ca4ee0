"""ruziveduz-sweep: runs every parameter combination of an experiment, each several times with its own seed,
on a Dask cluster, and gathers their statistics into one CSV table.

    ruziveduz-sweep EXPERIMENT.toml --out TABLE.csv [--scheduler ADDRESS] [--workers N] [--resume] [--force]
    ruziveduz-sweep EXPERIMENT.toml --show RUN

The experiment file (TOML) names the base script, the parameters and their values, the replicates, the
experiment's seed, the ticks of each run and how often a row of statistics is taken; see ruziveduz-sweep(1).
A run is one parameter combination and one replicate. Its script is the base script, then one line per
parameter, then "tick TICKS"; it runs in a worker through the module ruziveduz, exactly as
"ruziveduz-batch --seed SEED --table - --every EVERY" runs it, and its rows are kept in a file of its own
beside the table (TABLE.csv.runs/) until the table is assembled from them in run order."""
import argparse
import csv
import hashlib
import io
import itertools
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import tomllib
from dataclasses import dataclass, field

# Exit statuses: bad input (the experiment, the options, the files named) and failures while sweeping.
EXIT_BAD_INPUT = 2
EXIT_FAILED = 1
EXIT_INTERRUPTED = 130

# Written into the run folder: a folder written by another layout of run files is never read as this one.
RUN_FOLDER_FORMAT = 1

# What a base script may hold: what a user does to the window, and ticks. A ppi line may stand first.
BASE_COMMANDS = {
    "create", "delete", "mouse", "attract-repel", "swarming", "cells", "lines", "mouse-radius", "interakt-radius",
    "tick",
}

EXPERIMENT_KEYS = ("script", "script-file", "seed", "ticks", "every", "replicates", "threads", "parameters",
                   "combinations")
MAX_THREADS = 1024  # a run's threads, as ruziveduz-batch --threads takes them

MAX_SEED = 2**63 - 1  # the largest integer TOML holds
MAX_COUNT = 10_000  # create clicks and attract-repel releases a run may do


class BadInput(Exception):
    """The experiment or the command line cannot be used: exit status 2."""


class Failed(Exception):
    """The sweep could not be completed: exit status 1."""


# ---------------------------------------------------------------------------------------------------------------
# Seeds
# ---------------------------------------------------------------------------------------------------------------

MASK64 = (1 << 64) - 1


def splitmix64(x):
    """The SplitMix64 finaliser of a 64-bit state."""
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9 & MASK64
    x = (x ^ (x >> 27)) * 0x94D049BB133111EB & MASK64
    return x ^ (x >> 31)


def run_seed(experiment_seed, run):
    """The seed of run `run` (from 0): the top 32 bits of the (run + 1)-th output of SplitMix64 started from the
    experiment's seed, so neighbouring runs and neighbouring experiment seeds get unrelated seeds."""
    state = (experiment_seed + (run + 1) * 0x9E3779B97F4A7C15) & MASK64
    return splitmix64(state) >> 32


# ---------------------------------------------------------------------------------------------------------------
# Parameters: how a value in the experiment becomes script lines and a table cell
# ---------------------------------------------------------------------------------------------------------------


def _on_off(name, value):
    if isinstance(value, bool):
        return "on" if value else "off"
    if value in ("on", "off"):
        return value
    raise BadInput(f"{name}: {value!r} is not true, false, \"on\" or \"off\"")


def _integer(name, value):
    if isinstance(value, bool) or not isinstance(value, int):
        raise BadInput(f"{name}: {value!r} is not an integer")
    if not -(2**31) <= value < 2**31:
        raise BadInput(f"{name}: {value} does not fit in 32 bits")
    return value


def _count(name, value):
    value = _integer(name, value)
    if not 0 <= value <= MAX_COUNT:
        raise BadInput(f"{name}: {value} is not a count from 0 to {MAX_COUNT}")
    return value


def _attract_repel(name, value):
    """The number of releases over "Attract/Repel"; "attract" is one release, "repel" (the start) none."""
    if value == "repel":
        return 0
    if value == "attract":
        return 1
    if isinstance(value, str):
        raise BadInput(f"{name}: {value!r} is not \"attract\", \"repel\" or a count")
    return _count(name, value)


def _point(name, value):
    if not isinstance(value, list) or len(value) != 2:
        raise BadInput(f"{name}: {value!r} is not a point [X, Y]")
    return [_integer(name, v) for v in value]


@dataclass(frozen=True)
class Parameter:
    name: str
    read: object  # the value checked: what the lines are made from
    lines: object  # the checked value -> the script lines
    cell: object  # the value as given -> its table cell
    kind: str  # as the man page and the errors describe it


def _cell(value):
    if isinstance(value, bool):
        return "on" if value else "off"
    if isinstance(value, list):
        return " ".join(str(v) for v in value)
    return str(value)


PARAMETERS = {
    p.name: p
    for p in (
        Parameter("interakt-radius", _integer, lambda v: [f"interakt-radius {v}"], _cell, "an integer"),
        Parameter("mouse-radius", _integer, lambda v: [f"mouse-radius {v}"], _cell, "an integer"),
        Parameter("swarming", _on_off, lambda v: [f"swarming {v}"], _cell, "true or false"),
        Parameter("cells", _on_off, lambda v: [f"cells {v}"], _cell, "true or false"),
        Parameter("lines", _on_off, lambda v: [f"lines {v}"], _cell, "true or false"),
        Parameter("mouse", _point, lambda v: [f"mouse {v[0]} {v[1]}"], _cell, "a point [X, Y]"),
        Parameter("attract-repel", _attract_repel, lambda n: ["attract-repel"] * n, _cell,
                  "a count, \"attract\" or \"repel\""),
        Parameter("create", _count, lambda n: ["create"] * n, _cell, "a count of clicks"),
    )
}


# ---------------------------------------------------------------------------------------------------------------
# The experiment
# ---------------------------------------------------------------------------------------------------------------


@dataclass
class Experiment:
    path: str
    base: str  # the base script, ending with an end of line (or empty)
    base_name: str  # how errors name it
    ppi: int | None  # from the base script's ppi line
    seed: int
    ticks: int
    every: int
    replicates: int
    names: list  # the parameters, in the experiment's order
    combinations: list  # of lists of values as given, one per name
    ppi_line: int = 0  # the ppi line's number in the base script, or 0
    threads: int = 1  # each run's; they change where the work is done, never a row, so resuming may change them
    fingerprint: str = field(default="")

    @property
    def runs(self):
        return len(self.combinations) * self.replicates

    def run(self, index):
        """Run `index`: (its combination's values, its replicate, its seed)."""
        return self.combinations[index // self.replicates], index % self.replicates, run_seed(self.seed, index)

    def parameter_lines(self, values):
        lines = []
        for name, value in zip(self.names, values):
            p = PARAMETERS[name]
            lines += p.lines(p.read(name, value))
        return lines

    def script(self, index):
        """The run's script: the base script, its parameter lines, then the ticks."""
        values, _, _ = self.run(index)
        return self.base + "".join(line + "\n" for line in self.parameter_lines(values)) + f"tick {self.ticks}\n"

    def cells(self, index):
        """The run's first table cells: run, the parameters, seed."""
        values, _, seed = self.run(index)
        return [str(index)] + [PARAMETERS[n].cell(v) for n, v in zip(self.names, values)] + [str(seed)]

    def batch_command(self, index, script_name):
        _, _, seed = self.run(index)
        return f"ruziveduz-batch --seed {seed} --table - --every {self.every} {script_name}"

    def shown(self, index):
        """What --show prints: the run's script, under comments naming its parameters, seed and command."""
        values, replicate, seed = self.run(index)
        described = " ".join(f"{n}={PARAMETERS[n].cell(v).replace(' ', ',')}" for n, v in zip(self.names, values))
        head = [
            f"# {os.path.basename(self.path)}, run {index} of {self.runs}: {described or 'no parameters'}, "
            f"replicate {replicate}, seed {seed}",
            f"# {self.batch_command(index, f'run-{index}.txt')}",
        ]
        return "".join(line + "\n" for line in head) + self.script(index)

    def task(self, index):
        """What a worker needs to run `index`: (index, ppi, script with its table line, seed, threads)."""
        _, _, seed = self.run(index)
        script = self.script(index)
        lines = script.splitlines(keepends=True)
        at = self.ppi_line  # the table line goes after a ppi line: that one must stand first
        text = "".join(lines[:at]) + f"table - every {self.every}\n" + "".join(lines[at:])
        return index, self.ppi, text, seed, self.threads


def _module():
    try:
        import ruziveduz
    except ImportError as e:
        raise Failed(f"cannot import the module ruziveduz ({e}); install python3-ruziveduz") from e
    return ruziveduz


def check_base_script(text, name):
    """Reads the base script with the module's reader, without running it. Returns (ppi, the ppi line's number):
    a script that does not read, or that prints, writes files, sets seeds or lays the window out anywhere but on
    its first command, is refused with its line."""
    ruziveduz = _module()
    try:
        commands = ruziveduz.read_script(text)
    except ruziveduz.ScriptError as e:
        message = str(e).split(": ", 1)[-1] if str(e).startswith("<script>:") else str(e)
        raise BadInput(f"{name}:{e.line}: {message}") from None
    ppi = None
    ppi_line = 0
    for position, (line, command) in enumerate(commands):
        if command == "ppi" and position == 0:
            ppi_line = line
            ppi = int(text.splitlines()[line - 1].split()[1])
        elif command not in BASE_COMMANDS:
            why = "a ppi line may only stand first" if command == "ppi" else "the base script may only act and tick"
            raise BadInput(f"{name}:{line}: {command}: {why} (the sweep takes the statistics and sets the seeds)")
    return ppi, ppi_line


def _key_error(where, unknown, known):
    return BadInput(f"{where}: unknown key {unknown!r} (known: {', '.join(known)})")


def _positive(data, key, default=None, low=1, high=2**31 - 1):
    value = data.get(key, default)
    if value is None:
        raise BadInput(f"missing key {key!r}")
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise BadInput(f"{key}: {value!r} is not an integer from {low} to {high}")
    return value


def _check_parameter_name(name, where):
    if name not in PARAMETERS:
        known = ", ".join(PARAMETERS)
        raise BadInput(f"{where}: unknown parameter {name!r} (known: {known})")


def _check_value(name, value, where):
    p = PARAMETERS[name]
    try:
        p.read(name, value)
    except BadInput as e:
        raise BadInput(f"{where}: {e} ({name} takes {p.kind})") from None


def load_experiment(path):
    """Reads and checks an experiment file; BadInput tells what is wrong and where."""
    try:
        with open(path, "rb") as f:
            data = tomllib.load(f)
    except OSError as e:
        raise BadInput(f"cannot read {path}: {e.strerror}") from None
    except tomllib.TOMLDecodeError as e:
        raise BadInput(f"{path}: {e}") from None
    try:
        return _experiment(path, data)
    except BadInput as e:
        raise BadInput(f"{path}: {e}") from None


def _experiment(path, data):
    for key in data:
        if key not in EXPERIMENT_KEYS:
            raise _key_error("experiment", key, EXPERIMENT_KEYS)

    if ("script" in data) == ("script-file" in data):
        raise BadInput("give the base script as either 'script' (its text) or 'script-file' (a path), not both")
    if "script" in data:
        base, base_name = data["script"], "script"
        if not isinstance(base, str):
            raise BadInput("script: not a string")
    else:
        if not isinstance(data["script-file"], str):
            raise BadInput("script-file: not a string")
        script_path = os.path.join(os.path.dirname(os.path.abspath(path)), data["script-file"])
        try:
            with open(script_path, encoding="utf-8") as f:
                base = f.read()
        except (OSError, UnicodeDecodeError) as e:
            raise BadInput(f"script-file: cannot read {script_path}: {getattr(e, 'strerror', None) or e}") from None
        base_name = data["script-file"]
    if base and not base.endswith("\n"):
        base += "\n"

    seed = _positive(data, "seed", 0, 0, MAX_SEED)
    ticks = _positive(data, "ticks")
    every = _positive(data, "every", ticks)
    replicates = _positive(data, "replicates", 1, 1, 1_000_000)
    # Each worker runs one run at a time on a core of its own: one thread a run, unless the file says more.
    threads = _positive(data, "threads", 1, 1, MAX_THREADS)

    if "parameters" in data and "combinations" in data:
        raise BadInput("give the parameters as either [parameters] (every combination) or [[combinations]], not both")
    names, combinations = [], [[]]
    if "parameters" in data:
        table = data["parameters"]
        if not isinstance(table, dict):
            raise BadInput("parameters: not a table")
        for name, values in table.items():
            _check_parameter_name(name, "parameters")
            if not isinstance(values, list) or not values:
                raise BadInput(f"parameters: {name}: not a non-empty list of values")
            for v in values:
                _check_value(name, v, "parameters")
            names.append(name)
        combinations = [list(c) for c in itertools.product(*(table[n] for n in names))]
    elif "combinations" in data:
        listed = data["combinations"]
        if not isinstance(listed, list) or not listed or not all(isinstance(c, dict) for c in listed):
            raise BadInput("combinations: not a non-empty array of tables ([[combinations]])")
        names = list(listed[0])
        for name in names:
            _check_parameter_name(name, "combinations 1")
        combinations = []
        for number, combination in enumerate(listed, 1):
            for name in combination:
                _check_parameter_name(name, f"combinations {number}")
            if list(combination) != names:
                raise BadInput(f"combinations {number}: names {', '.join(combination) or 'nothing'}, "
                               f"not {', '.join(names)} as the first one does (in that order)")
            for name in names:
                _check_value(name, combination[name], f"combinations {number}")
            combinations.append([combination[n] for n in names])

    ppi, ppi_line = check_base_script(base, base_name)
    experiment = Experiment(path, base, base_name, ppi, seed, ticks, every, replicates, names, combinations,
                            ppi_line, threads)
    # The lines the sweep adds are read by the module too, so a value it refuses is found before any run starts,
    # not in a worker.
    added = list(dict.fromkeys(line for values in combinations for line in experiment.parameter_lines(values)))
    added.append(f"tick {ticks}")
    try:
        _module().read_script("".join(line + "\n" for line in added))
    except _module().ScriptError as e:
        raise BadInput(f"the line {added[e.line - 1]!r}: {str(e).split(': ', 1)[-1]}") from None
    experiment.fingerprint = hashlib.sha256(json.dumps({
        "format": RUN_FOLDER_FORMAT, "base": base, "seed": seed, "ticks": ticks, "every": every,
        "replicates": replicates, "names": names, "combinations": combinations,
    }, sort_keys=True).encode()).hexdigest()
    return experiment


# ---------------------------------------------------------------------------------------------------------------
# In a worker
# ---------------------------------------------------------------------------------------------------------------


def run_in_worker(task):
    """Runs one run in this process through the module: returns (index, its CSV text, its own seconds)."""
    index, ppi, text, seed, threads = task
    import ruziveduz

    started = time.perf_counter()
    if ppi is None:
        sim = ruziveduz.Simulation(seed=seed, threads=threads)
    else:
        sim = ruziveduz.Simulation(ppi=ppi, seed=seed, threads=threads)
    out = sim.run_script(text)
    return index, out, time.perf_counter() - started


# ---------------------------------------------------------------------------------------------------------------
# Files: the run folder and the table
# ---------------------------------------------------------------------------------------------------------------


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class WriteAside:
    """A file written beside its target and renamed over it only when complete; a failure leaves the target as it
    was. The new file gets the target's mode, or the usual one for a new file."""

    def __init__(self, target):
        self.target = target

    def __enter__(self):
        folder = os.path.dirname(os.path.abspath(self.target))
        fd, self.temporary = tempfile.mkstemp(prefix="." + os.path.basename(self.target) + ".", suffix=".part",
                                              dir=folder)
        self.file = os.fdopen(fd, "w", encoding="utf-8", newline="")
        return self.file

    def __exit__(self, kind, value, traceback):
        try:
            self.file.close()
            if kind is not None:
                return False
            if os.path.exists(self.target):
                os.chmod(self.temporary, os.stat(self.target).st_mode & 0o7777)
            else:
                os.chmod(self.temporary, 0o666 & ~current_umask())
            os.replace(self.temporary, self.target)
            self.temporary = None
        finally:
            if self.temporary is not None:
                os.unlink(self.temporary)
        return False


class RunFolder:
    """TABLE.csv.runs/: one file per finished run (run-NNNNNN.csv, the CSV its script printed) and experiment.json,
    the fingerprint of the experiment the runs belong to."""

    def __init__(self, table):
        self.path = table + ".runs"

    def file(self, index):
        return os.path.join(self.path, f"run-{index:06d}.csv")

    def exists(self):
        return os.path.lexists(self.path)

    def start(self, experiment):
        os.makedirs(self.path, exist_ok=True)
        with WriteAside(os.path.join(self.path, "experiment.json")) as f:
            json.dump({"fingerprint": experiment.fingerprint, "experiment": os.path.abspath(experiment.path),
                       "runs": experiment.runs}, f, indent=1)
            f.write("\n")

    def fingerprint(self):
        try:
            with open(os.path.join(self.path, "experiment.json"), encoding="utf-8") as f:
                return json.load(f).get("fingerprint")
        except (OSError, ValueError, AttributeError):
            return None

    def finished(self, runs):
        """The runs whose files are there. Leftovers of files being written when a sweep stopped are removed."""
        done = set()
        for name in os.listdir(self.path):
            if name.startswith(".") and name.endswith(".part"):
                os.unlink(os.path.join(self.path, name))
            elif name.startswith("run-") and name.endswith(".csv") and name[4:-4].isdigit():
                index = int(name[4:-4])
                if index < runs:
                    done.add(index)
        return done

    def keep(self, index, text):
        with WriteAside(self.file(index)) as f:
            f.write(text)

    def remove(self):
        shutil.rmtree(self.path)


def assemble(experiment, folder, out):
    """Writes the table from the run files, one run at a time in run order, so only one run's rows are held."""
    header = None
    with WriteAside(out) as table:
        for index in range(experiment.runs):
            cells = ",".join(_csv_cell(c) for c in experiment.cells(index)) + ","
            with open(folder.file(index), encoding="utf-8", newline="") as f:
                run_header = f.readline()
                if header is None:
                    header = run_header
                    names = ["run", *experiment.names, "seed"]
                    table.write(",".join(_csv_cell(n) for n in names) + "," + header)
                elif run_header != header:
                    raise Failed(f"run {index}'s table has the columns {run_header.strip()}, "
                                 f"not {header.strip()} as run 0's")
                for row in f:
                    table.write(cells + row)


def _csv_cell(text):
    buffer = io.StringIO()
    csv.writer(buffer, lineterminator="").writerow([text])
    return buffer.getvalue()


# ---------------------------------------------------------------------------------------------------------------
# Sweeping
# ---------------------------------------------------------------------------------------------------------------


class Progress:
    """A bar redrawn in place on a terminal; otherwise one line per finished run."""

    def __init__(self, total, already, stream=sys.stderr):
        self.total, self.done, self.stream = total, already, stream
        self.terminal = stream.isatty()
        self.started = time.monotonic()
        if self.terminal:
            self._draw()

    def finished(self, index):
        self.done += 1
        if self.terminal:
            self._draw()
        else:
            print(f"ruziveduz-sweep: run {index} finished ({self.done}/{self.total})", file=self.stream, flush=True)

    def _draw(self):
        width = 40
        filled = width * self.done // max(self.total, 1)
        elapsed = time.monotonic() - self.started
        self.stream.write(f"\r[{'#' * filled}{' ' * (width - filled)}] {self.done}/{self.total} runs"
                          f" | {elapsed:.1f}s")
        self.stream.flush()

    def close(self):
        if self.terminal:
            self.stream.write("\n")
            self.stream.flush()


# What a worker imports before its first run: Dask, the packages whose versions a worker reports to the
# scheduler when it joins, the module ruziveduz and this one.
WORKER_IMPORTS = ["distributed", "dask", "msgpack", "cloudpickle", "tornado", "toolz", "numpy", "pandas", "lz4",
                  "ruziveduz", "ruziveduz_sweep"]


def start_fork_server():
    """Starts the server the local cluster's worker processes are forked from, if it is not running yet, as soon
    as the command knows it may need a local cluster: the server's imports of the workers' packages then run beside
    this process's reading of the experiment and its own imports of Dask instead of after them, and the workers,
    forked with those already imported, are ready to run at once. A package that is not installed is left out.
    The server, and so the workers, start with Ctrl+C ignored: it stops this process, which then stops them in
    order, instead of each printing its own interruption."""
    import importlib.util
    import multiprocessing
    import multiprocessing.forkserver

    context = multiprocessing.get_context("forkserver")
    context.set_forkserver_preload([name for name in WORKER_IMPORTS if importlib.util.find_spec(name) is not None])
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        multiprocessing.forkserver.ensure_running()
    finally:
        signal.signal(signal.SIGINT, previous)


def stop_fork_server():
    """Stops the server the local cluster's workers were forked from, once the cluster is closed. Left alone, it
    would end only after this process has, taking a few tenths of a second to put its imports away, and until
    then hold this command's standard error open: a caller reading it, or waiting for the pipe it feeds to close,
    would wait for a command that has already finished. The server holds nothing but its listening socket, which
    lies in this process's temporary folder, so it is ended at once and its record cleared by the standard
    library's own stop; where that record is not there to be read, it is left to end by itself."""
    import multiprocessing.forkserver

    server = getattr(multiprocessing.forkserver, "_forkserver", None)
    pid = getattr(server, "_forkserver_pid", None)
    if pid is None or not hasattr(server, "_stop"):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except OSError:
        pass
    server._stop()


def connect(scheduler, workers):
    """A Dask client: to the scheduler at `scheduler`, or to a local cluster of `workers` single-threaded worker
    processes (default: one per CPU this process may use)."""
    if scheduler:
        from distributed import Client

        try:
            return Client(scheduler, timeout=6), None
        except (OSError, TimeoutError) as e:
            raise Failed(f"cannot reach the scheduler at {scheduler}: {e}") from None
        except ValueError as e:
            raise BadInput(f"--scheduler {scheduler}: {e}") from None
    if workers is None:
        workers = len(os.sched_getaffinity(0))
    # The workers import this module and ruziveduz from where this process found them.
    paths = [os.path.dirname(os.path.abspath(__file__)), os.path.dirname(os.path.abspath(_module().__file__))]
    known = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = os.pathsep.join(dict.fromkeys(paths + ([known] if known else [])))
    start_fork_server()
    # Ctrl+C while the cluster starts is held until it has started, then stops the sweep: a cluster cut off
    # halfway could not be closed in order, and its parts would each report their own failure.
    held = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: held.append(number))
    try:
        cluster = _local_cluster(workers)
        from distributed import Client

        client = Client(cluster)
    finally:
        signal.signal(signal.SIGINT, previous)
    if held:
        client.close()
        cluster.close()
        raise KeyboardInterrupt
    return client, cluster


def _local_cluster(workers):
    import logging

    import dask
    from distributed import LocalCluster

    # The local cluster's scheduler lives in this process: its debugging logs of every task's transitions and
    # events are kept short, so that this process's memory stays flat however many runs the sweep has.
    dask.config.set({"distributed.scheduler.transition-log-length": 1000,
                     "distributed.scheduler.events-log-length": 1000, "distributed.admin.log-length": 1000})
    # The worker processes are forked from one server process that has imported Dask once, instead of each
    # starting a fresh interpreter and importing it again: the cluster is ready and gone sooner. The server is
    # a process of its own, started without this one's threads, so forking it is safe.
    dask.config.set({"distributed.worker.multiprocessing-method": "forkserver"})
    # On a machine whose every core runs a worker, the cluster's periodic work takes time from the runs. The
    # workers' sampling of their running task's stack every 10 ms, which only a dashboard shows, is off; the
    # event loops' check for being blocked (every 20 ms by default), the processes' resource sampling and the
    # workers' memory watch (both several times a second) are slowed to once a second or two.
    dask.config.set({"distributed.worker.profile.enabled": False, "distributed.admin.tick.interval": "1s",
                     "distributed.admin.system-monitor.interval": "2s",
                     "distributed.worker.memory.monitor-interval": "1s"})
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None, silence_logs=logging.ERROR)


def sweep(experiment, out, scheduler=None, workers=None, resume=False, force=False, keep_runs=False):
    folder = RunFolder(out)
    if os.path.lexists(out) and not (resume or force):
        raise BadInput(f"{out} exists: --resume completes the sweep that wrote it, --force writes it again")
    if folder.exists() and not (resume or force):
        raise BadInput(f"{folder.path} holds the runs of an unfinished sweep: --resume continues it, "
                       "--force starts again")
    if folder.exists() and not os.path.isdir(folder.path):
        raise BadInput(f"{folder.path} is not a folder")
    if folder.exists() and not force and folder.fingerprint() != experiment.fingerprint:
        raise BadInput(f"{folder.path} holds the runs of another experiment (or of this one changed): "
                       "--force starts again")
    done = folder.finished(experiment.runs) if folder.exists() and not force else set()
    missing = [i for i in range(experiment.runs) if i not in done]

    started = time.monotonic()
    own_seconds = 0.0
    ready = 0.0
    if missing:
        # Nothing is written before the cluster is there: a sweep that cannot start leaves the files as they were.
        client, cluster = connect(scheduler, workers)
        ready = time.monotonic() - started
        try:
            if force and folder.exists():
                folder.remove()
            try:
                folder.start(experiment)
            except OSError as e:
                raise Failed(f"cannot write {folder.path}: {e}") from None
            own_seconds = _run_missing(experiment, folder, missing, client)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
                stop_fork_server()
    try:
        assemble(experiment, folder, out)
    except OSError as e:
        raise Failed(f"cannot write {out}: {e}") from None
    if not keep_runs:
        folder.remove()
    print(f"ruziveduz-sweep: {out}: {experiment.runs} runs, {len(missing)} run now in "
          f"{time.monotonic() - started:.3f} s (the cluster ready after {ready:.3f} s), "
          f"their own time {own_seconds:.3f} s", file=sys.stderr)


def _run_missing(experiment, folder, missing, client):
    """Runs the missing runs on Dask, keeping each one's file as it finishes; returns the runs' own seconds."""
    from distributed import as_completed

    progress = Progress(experiment.runs, experiment.runs - len(missing))
    own = 0.0
    try:
        # At most a few runs per worker wait at a time, so the client holds a bounded number of futures whatever
        # the number of runs.
        width = max(4 * max(len(client.scheduler_info()["workers"]), 1), 16)
        pending = iter(missing)

        def submit(index):
            return client.submit(run_in_worker, experiment.task(index), pure=False, retries=3,
                                 key=f"ruziveduz-run-{experiment.fingerprint[:12]}-{index}")

        running = as_completed([submit(i) for i in itertools.islice(pending, width)], with_results=False)
        for future in running:
            try:
                index, text, seconds = future.result()
            except Exception as e:  # the run's own error, after its retries
                index = int(future.key.rsplit("-", 1)[1])
                raise Failed(f"run {index} failed: {type(e).__name__}: {e}") from None
            folder.keep(index, text)
            own += seconds
            progress.finished(index)
            future.release()
            following = next(pending, None)
            if following is not None:
                running.add(submit(following))
    finally:
        progress.close()
    return own


# ---------------------------------------------------------------------------------------------------------------
# The command
# ---------------------------------------------------------------------------------------------------------------


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        print(f"ruziveduz-sweep: {message}", file=sys.stderr)
        sys.exit(EXIT_BAD_INPUT)


def _version():
    """The module's version, which is the sweep's: they are built and packaged together."""
    import ruziveduz

    return ruziveduz.__version__


def parse_arguments(argv):
    parser = Parser(prog="ruziveduz-sweep", description=__doc__.split("\n\n")[0].replace("\n", " "))
    parser.add_argument("experiment", help="the experiment file (TOML)")
    parser.add_argument("--out", metavar="TABLE.csv", help="the table to write (CSV)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one per CPU this process may use)")
    parser.add_argument("--resume", action="store_true", help="run only the runs an interrupted sweep did not finish")
    parser.add_argument("--force", action="store_true", help="start again, over an existing table and its runs")
    parser.add_argument("--keep-runs", action="store_true", help="keep TABLE.csv.runs/ once the table is written")
    parser.add_argument("--show", type=int, metavar="RUN", help="print the script of run RUN and exit")
    parser.add_argument("--version", action="version", version=f"ruziveduz-sweep {_version()}",
                        help="print the version and exit")
    args = parser.parse_args(argv)
    if args.show is None and not args.out:
        parser.error("--out TABLE.csv is needed (or --show RUN)")
    if args.workers is not None and args.workers < 1:
        parser.error("--workers: needs at least 1")
    if args.workers is not None and args.scheduler:
        parser.error("--workers is for the local cluster: it goes without --scheduler")
    if args.resume and args.force:
        parser.error("--resume and --force go separately")
    return args


def main(argv=None):
    args = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        if args.show is None and not args.scheduler:
            start_fork_server()
        experiment = load_experiment(args.experiment)
        if args.show is not None:
            if not 0 <= args.show < experiment.runs:
                raise BadInput(f"--show {args.show}: the runs are 0 to {experiment.runs - 1}")
            sys.stdout.write(experiment.shown(args.show))
            return 0
        sweep(experiment, args.out, args.scheduler, args.workers, args.resume, args.force, args.keep_runs)
        return 0
    except BadInput as e:
        print(f"ruziveduz-sweep: {e}", file=sys.stderr)
        return EXIT_BAD_INPUT
    except Failed as e:
        print(f"ruziveduz-sweep: {e}", file=sys.stderr)
        return EXIT_FAILED
    except KeyboardInterrupt:
        print("\nruziveduz-sweep: interrupted; the finished runs are kept: --resume continues", file=sys.stderr)
        return EXIT_INTERRUPTED
    finally:
        stop_fork_server()


def entry():
    # Python's default for SIGINT is restored: a KeyboardInterrupt that Dask's threads leave to the main thread.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.exit(main())


if __name__ == "__main__":
    entry()
