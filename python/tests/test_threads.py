"""Simulations side by side and threads: each run keeps its own state, ticks let Python run, Ctrl-C stops at a whole tick."""
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import ruziveduz
from conftest import apply


def session(k, ppi):
    """Step k of a session: each step's actions depend on nothing but k."""
    actions = [
        [("create",)],
        [("mouse", 90 + 41 * k, 270), ("attract_repel",)],
        [("interakt_radius", 15 + 3 * k), ("cells", k % 2 == 0)],
        [("create",), ("lines", False), ("mouse_radius", 30 + k)],
    ][k % 4]
    return actions + [("tick", 7 if ppi == 120 else 5)]


def snapshot(sim):
    return sim.state().tobytes(), sim.frame().tobytes(), sim.stats(), sim.labels()


def drive(sim, steps):
    for k in range(steps):
        for a in session(k, sim.ppi):
            apply(sim, a)


@pytest.mark.parametrize("how", ["interleaved", "threads"])
def test_two_simulations_end_as_each_would_alone(how):
    steps = 12
    alone = {}
    for ppi in (120, 96):
        sim = ruziveduz.Simulation(ppi=ppi)
        drive(sim, steps)
        alone[ppi] = snapshot(sim)
    assert alone[120] != alone[96]

    sims = {ppi: ruziveduz.Simulation(ppi=ppi) for ppi in (120, 96)}
    if how == "interleaved":
        for k in range(steps):
            for sim in sims.values():
                for a in session(k, sim.ppi):
                    apply(sim, a)
    else:
        threads = [threading.Thread(target=drive, args=(sim, steps)) for sim in sims.values()]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    for ppi, sim in sims.items():
        assert snapshot(sim) == alone[ppi]


LONG = 20_000  # seconds of ticks: far more than run before the interrupt


@pytest.mark.parametrize("how", ["tick", "run_script"])
def test_python_runs_during_a_long_tick_and_ctrl_c_stops_it_at_a_whole_tick(how):
    start = [("create",)] * 3 + [("cells", True)]
    sim = ruziveduz.Simulation()
    for a in start:
        apply(sim, a)
    entered = threading.Event()
    work = []

    def other_thread():
        entered.wait()
        # Wakes only once the GIL is free: the main thread is then inside the long tick.
        time.sleep(0.3)
        for i in range(2000):
            work.append(i * i)
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    helper = threading.Thread(target=other_thread)
    helper.start()
    with pytest.raises(KeyboardInterrupt):
        entered.set()
        if how == "tick":
            sim.tick(LONG)
        else:
            sim.run_script(f"tick {LONG}\ncreate\n")
    helper.join()
    assert len(work) == 2000
    ran = sim.stats()["tick"]
    assert 0 < ran < LONG
    # Stopped between two ticks, and nothing after the tick line ran.
    alone = ruziveduz.Simulation()
    for a in start + [("tick", ran)]:
        apply(alone, a)
    assert snapshot(sim) == snapshot(alone)


@pytest.mark.parametrize("how", ["tick", "run_script"])
def test_a_signal_handler_may_call_the_simulation_in_a_pause_and_ctrl_c_still_stops_it(how):
    start = [("create",)] * 3 + [("cells", True)]
    sim = ruziveduz.Simulation()
    for a in start:
        apply(sim, a)
    nested = {}
    nested_done = threading.Event()

    def handler(signum, frame):
        # Between two ticks of the long call: this call's own ticks pause and end as any other's.
        nested["before"] = sim.stats()["tick"]
        sim.create()
        sim.tick(2)
        nested_done.set()

    entered = threading.Event()

    def other_thread():
        entered.wait()
        time.sleep(0.3)  # the main thread is inside the long call by then
        signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)
        if nested_done.wait(60):
            signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    previous = signal.signal(signal.SIGUSR1, handler)
    helper = threading.Thread(target=other_thread)
    helper.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            entered.set()
            if how == "tick":
                sim.tick(LONG)
            else:
                sim.run_script(f"tick {LONG}\ncreate\n")
    finally:
        helper.join()
        signal.signal(signal.SIGUSR1, previous)
    assert nested_done.is_set()
    ran = sim.stats()["tick"]
    assert nested["before"] + 2 <= ran < LONG + 2
    alone = ruziveduz.Simulation()
    for a in start + [("tick", nested["before"]), ("create",), ("tick", 2), ("tick", ran - nested["before"] - 2)]:
        apply(alone, a)
    assert snapshot(sim) == snapshot(alone)


def test_an_object_whose_init_never_ran_raises_instead_of_crashing():
    # In a process of its own: the call crashed the interpreter.
    code = """if True:
        import ruziveduz
        s = ruziveduz.Simulation.__new__(ruziveduz.Simulation)
        calls = [lambda: s.tick(1), s.create, s.delete, lambda: s.mouse(1, 2), s.attract_repel, s.stats,
                 s.labels, s.state, s.frame, lambda: s.run_script("create"), lambda: s.collect(1),
                 lambda: s.ppi, lambda: s.seed, lambda: s.threads, lambda: s.swarming, repr]
        for call in calls:
            try:
                call() if call is not repr else repr(s)
            except (TypeError, RuntimeError):
                print("raised")
    """
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "raised\n" * 16


def long_ticks(sim, seconds):
    """About how many ticks of sim take this long, measured on a twin."""
    start = time.monotonic()
    sim.tick(100)
    return max(1000, int(100 * seconds / max(time.monotonic() - start, 1e-6)))


def test_a_nested_run_script_from_a_signal_handler_raises_and_leaves_the_outer_output_intact():
    twin = ruziveduz.Simulation()
    twin.run_script("create\ncreate\n")
    ticks = long_ticks(twin, 3.0)  # far longer than the signal takes to come
    script = f"create\ncreate\nlabels\ntick {ticks}\nstats\nlabels\n"
    expected = ruziveduz.Simulation().run_script(script)
    sim = ruziveduz.Simulation()
    nested = []

    def handler(signum, frame):
        try:
            sim.run_script("create\nlabels\n")
            nested.append("ran")
        except RuntimeError as e:
            nested.append(str(e))

    entered = threading.Event()

    def other_thread():
        entered.wait()
        time.sleep(0.3)
        signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)

    previous = signal.signal(signal.SIGUSR1, handler)
    helper = threading.Thread(target=other_thread)
    helper.start()
    try:
        entered.set()
        out = sim.run_script(script)
    finally:
        helper.join()
        signal.signal(signal.SIGUSR1, previous)
    assert nested == ["run_script: this simulation is running a script already"]
    assert out == expected


def test_ctrl_c_during_a_scripts_ticks_removes_its_outputs_in_progress(tmp_path):
    for name in ("clip.mkv", "figures.csv"):
        (tmp_path / name).write_text("what the user had\n")
    sim = ruziveduz.Simulation()

    def interrupt():
        time.sleep(0.5)
        signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)

    helper = threading.Thread(target=interrupt)
    helper.start()
    with pytest.raises(KeyboardInterrupt):
        sim.run_script(f"create\nvideo {tmp_path}/clip.mkv\ntable {tmp_path}/figures.csv\ntick {LONG}\n")
    helper.join()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["clip.mkv", "figures.csv"]
    for name in ("clip.mkv", "figures.csv"):
        assert (tmp_path / name).read_text() == "what the user had\n"
