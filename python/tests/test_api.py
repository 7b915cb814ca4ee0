"""The module's arrays, controls and errors: shapes and types, clamping, the refused delete, bad script lines."""
import os

import numpy as np
import pytest

import ruziveduz
from conftest import STATE_DTYPE, simulation


@pytest.mark.parametrize("ppi, agents, height, width", [(120, 0, 600, 800), (96, 300, 480, 640), (1, 100, 5, 7)])
def test_state_and_frame_have_their_types_and_shapes(ppi, agents, height, width):
    sim = simulation([("create",)] * (agents // 100) + [("swarming", True), ("tick", 2)], ppi)
    st = sim.state()
    assert st.dtype == STATE_DTYPE and st.shape == (agents,)
    assert st["x"].dtype == np.int32 and st["min_dist"].dtype == np.float64
    frame = sim.frame()
    assert frame.dtype == np.uint8 and frame.shape == (height, width, 3) and frame.flags.c_contiguous


def test_state_and_frame_are_copies_that_stay_as_they_were():
    sim = simulation([("create",), ("swarming", True), ("tick", 3)])
    st, frame = sim.state(), sim.frame()
    kept_st, kept_frame = st.copy(), frame.copy()
    st["x"] = -1
    frame[:] = 7
    sim.tick(5)
    assert not np.array_equal(sim.state(), kept_st)  # the run moved on ...
    again = simulation([("create",), ("swarming", True), ("tick", 3)])
    np.testing.assert_array_equal(again.state(), kept_st)  # ... and the arrays changed only by our hand
    np.testing.assert_array_equal(again.frame(), kept_frame)


@pytest.mark.parametrize("creates", [0, 1])
def test_a_refused_delete_raises_the_list_error_and_changes_nothing(creates):
    sim = simulation([("create",)] * creates + [("delete",)] * creates + [("tick", 2)])
    before = (sim.state(), sim.frame(), sim.labels(), sim.stats())
    with pytest.raises(ruziveduz.ListError, match=r"^List count out of bounds \(-100\)$") as raised:
        sim.delete()
    assert isinstance(raised.value, ruziveduz.Error) and isinstance(raised.value, RuntimeError)
    after = (sim.state(), sim.frame(), sim.labels(), sim.stats())
    np.testing.assert_array_equal(after[0], before[0])
    np.testing.assert_array_equal(after[1], before[1])
    assert after[2:] == before[2:]
    # Not even a random number was drawn: the next agents are those of a run without the delete.
    sim.create()
    untouched = simulation([("create",)] * creates + [("delete",)] * creates + [("tick", 2), ("create",)])
    np.testing.assert_array_equal(sim.state(), untouched.state())


@pytest.mark.parametrize(
    "name, value, shown",
    [("mouse_radius", 77, 77), ("mouse_radius", 0, 5), ("mouse_radius", 2**40, 200),
     ("interakt_radius", -(2**40), 5), ("interakt_radius", 201, 200)],
)
def test_radii_are_clamped_as_the_scroll_bars_clamp(name, value, shown):
    sim = ruziveduz.Simulation()
    setattr(sim, name, value)
    assert getattr(sim, name) == shown
    assert sim.labels()[name] == str(shown)


def test_check_boxes_read_back_what_was_set():
    sim = ruziveduz.Simulation()
    assert (sim.swarming, sim.cells, sim.lines) == (True, False, True)  # the stored layout's start values
    sim.swarming, sim.cells, sim.lines = False, True, False
    assert (sim.swarming, sim.cells, sim.lines) == (False, True, False)


@pytest.mark.parametrize(
    "call, error",
    [(lambda: ruziveduz.Simulation(ppi=0), ValueError), (lambda: ruziveduz.Simulation(ppi=961), ValueError),
     (lambda: ruziveduz.Simulation().tick(-1), ValueError), (lambda: ruziveduz.Simulation().mouse(2**31, 0), ValueError),
     (lambda: ruziveduz.Simulation(seed=-1), ValueError), (lambda: ruziveduz.Simulation(seed=2**32), ValueError)],
)
def test_arguments_outside_the_windows_range_are_refused(call, error):
    with pytest.raises(error):
        call()


def test_a_bad_script_line_raises_with_its_line_after_the_lines_before_it_took_effect():
    sim = ruziveduz.Simulation()
    script = "create\n# a comment\n\ntick 2\nlabels\nfrobnicate 3\ncreate\n"
    with pytest.raises(ruziveduz.ScriptError, match=r"^<script>:6: unknown command 'frobnicate'$") as raised:
        sim.run_script(script)
    assert raised.value.line == 6
    assert raised.value.output == "count=100 mouse-radius=50 interakt-radius=40\n"
    assert isinstance(raised.value, ValueError)
    assert sim.stats()["agents"] == 100 and sim.stats()["tick"] == 2


@pytest.mark.parametrize(
    "line, message",
    [("tick -1", "tick: -1 is a negative number of steps"), ("mouse 1", "mouse: missing argument (usage: mouse X Y)"),
     ("swarming maybe", "swarming: expected on or off, not 'maybe'"),
     ("tick\v5", "control character 0x0B (vertical tab) in the line; words are separated by spaces and tabs"),
     ("create\r# note", "control character 0x0D (carriage return) in the line; words are separated by spaces and tabs")],
)
def test_script_errors_carry_the_readers_message(line, message):
    with pytest.raises(ruziveduz.ScriptError) as raised:
        ruziveduz.Simulation().run_script("tick\n" + line)
    assert str(raised.value) == "<script>:2: " + message


def test_every_method_and_property_says_what_it_does():
    public = [n for n in dir(ruziveduz.Simulation) if not n.startswith("_")]
    assert {"create", "delete", "tick", "state", "frame", "run_script", "swarming", "mouse_radius"} <= set(public)
    undocumented = [n for n in public if len((getattr(ruziveduz.Simulation, n).__doc__ or "").split()) < 8]
    assert undocumented == []


def test_read_script_reads_without_running_and_stops_where_run_script_would():
    text = "ppi 96\ncreate  # a hundred\n\nswarming on\ntick 5\nstate\n"
    assert ruziveduz.read_script(text) == [(1, "ppi"), (2, "create"), (4, "swarming"), (5, "tick"), (6, "state")]
    with pytest.raises(ruziveduz.ScriptError, match=r"^<script>:3: ppi: ") as raised:
        ruziveduz.read_script("create\ntick 5\nppi 96")  # the rule that spans lines, too
    assert raised.value.line == 3
    for bad in ("create\nfrobnicate", "create\ntick -1"):
        with pytest.raises(ruziveduz.ScriptError) as by_reading:
            ruziveduz.read_script(bad)
        with pytest.raises(ruziveduz.ScriptError) as by_running:
            ruziveduz.Simulation().run_script(bad)
        assert str(by_reading.value) == str(by_running.value) and by_reading.value.line == 2


def test_any_number_of_threads_gives_the_same_run():
    # By default as many threads as processors this process may run on.
    assert ruziveduz.Simulation().threads == min(len(os.sched_getaffinity(0)), 1024)
    runs = []
    for threads in (1, 2, 3, 16):
        sim = ruziveduz.Simulation(threads=threads) if threads != 2 else ruziveduz.Simulation()
        sim.threads = threads
        assert sim.threads == threads
        sim.run_script("create\n" * 45 + "swarming on\ncells on\nlines on\nmouse 400 300\ntick 30\n")
        runs.append((sim.state(), sim.frame()))
    for state, frame in runs[1:]:
        np.testing.assert_array_equal(state, runs[0][0])
        np.testing.assert_array_equal(frame, runs[0][1])
    with pytest.raises(ValueError, match="1 to 1024, not 0"):
        sim.threads = 0
    with pytest.raises(ValueError, match="1 to 1024, not 1025"):
        ruziveduz.Simulation(threads=1025)
    with pytest.raises(ValueError, match="not 0"):
        ruziveduz.Simulation(threads=0)
    for wrong in ("2", 2.0, True):
        with pytest.raises(TypeError):
            ruziveduz.Simulation(threads=wrong)


def test_a_seed_starts_the_run_as_the_batch_tools_seed_line_does(run_batch):
    def state(seed):
        sim = ruziveduz.Simulation(seed=seed)
        sim.create()
        sim.create()
        sim.tick(20)
        return sim.state()

    unseeded = ruziveduz.Simulation()
    unseeded.run_script("create\ncreate\ntick 20\n")
    assert np.array_equal(state(0), unseeded.state())
    assert np.array_equal(state(1), state(1))
    assert not np.array_equal(state(1), state(0))
    sim = ruziveduz.Simulation(seed=1)
    assert sim.seed == 1
    out, _, _ = run_batch("seed 1\ncreate\ncreate\ntick 20\nstate\n")
    assert sim.run_script("create\ncreate\ntick 20\nstate\n") == out


def test_the_version_is_the_programs():
    import os
    import subprocess

    shown = subprocess.run([os.environ["RUZIVEDUZ_BATCH_PROGRAM"], "--version"], capture_output=True, text=True,
                           check=True).stdout
    assert shown == f"ruziveduz-batch {ruziveduz.__version__}\n"
