"""Random calls from two threads over simulations that come and go, under python3 -X dev and faulthandler (as ctest runs
every test here): no crash, only the documented errors, and readings that agree with one another."""
import gc
import random
import threading

import pytest

import ruziveduz

GOOD_LINES = ["create", "delete", "tick 2", "state", "labels", "stats", "mouse 300 290", "attract-repel", "lines on", "cells off"]
BAD_LINES = ["frobnicate", "tick x", "mouse 1", "cells maybe", "interakt-radius 99999999999"]


def check_readings(sim):
    st, stats, labels, frame = sim.state(), sim.stats(), sim.labels(), sim.frame()
    assert len(st) == stats["agents"] == int(labels["count"])
    assert int(labels["mouse_radius"]) == sim.mouse_radius and int(labels["interakt_radius"]) == sim.interakt_radius
    assert frame.shape[2] == 3 and frame.shape[:2] == sim.frame().shape[:2]


def random_call(rng, own, shared):
    """One call on one of this thread's simulations (readings checked) or on the one both threads share."""
    slot = rng.randrange(len(own) + 1)
    sim = own[slot] if slot < len(own) else shared
    r = rng.randrange(12)
    if r == 0 and sim.stats()["agents"] < 400:
        sim.create()
    elif r == 1:
        try:
            sim.delete()
        except ruziveduz.ListError as e:
            assert str(e).startswith("List count out of bounds (")
    elif r == 2:
        sim.mouse(rng.randint(-2000, 2000), rng.randint(-2000, 2000))
    elif r == 3:
        sim.attract_repel()
    elif r == 4:
        setattr(sim, rng.choice(["swarming", "cells", "lines"]), rng.random() < 0.5)
    elif r == 5:
        setattr(sim, rng.choice(["mouse_radius", "interakt_radius"]), rng.randint(-300, 300))
    elif r == 6:
        sim.tick(rng.randint(0, 4))
    elif r == 7:
        sim.run_script("\n".join(rng.choices(GOOD_LINES, k=3)))
    elif r == 8:
        with pytest.raises(ruziveduz.ScriptError):
            sim.run_script(rng.choice(GOOD_LINES) + "\n" + rng.choice(BAD_LINES))
    elif r == 9 and slot < len(own):
        # A simulation dropped while the other thread may be inside a run: its end waits without the GIL.
        own[slot] = ruziveduz.Simulation(ppi=rng.choice([1, 50, 96, 120]))
        gc.collect()
    elif slot < len(own):
        check_readings(sim)


@pytest.mark.parametrize("seed", range(3))
def test_random_calls_from_two_threads(seed, capsys):
    shared = ruziveduz.Simulation()
    failures = []

    def calls(rng):
        try:
            own = [ruziveduz.Simulation(), ruziveduz.Simulation(ppi=96)]
            for _ in range(120):
                random_call(rng, own, shared)
            for sim in own:
                check_readings(sim)
        except BaseException as e:  # noqa: BLE001 - carried to the main thread's assertion
            failures.append(e)

    other = threading.Thread(target=calls, args=(random.Random(1000 + seed),))
    other.start()
    calls(random.Random(seed))
    other.join()
    assert failures == []
    check_readings(shared)
    # Refused deletes inside scripts show as the batch tool shows them.
    assert all(line.startswith("error: List count out of bounds (") for line in capsys.readouterr().err.splitlines())
