"""The module against ruziveduz-batch: the same actions give the same agents, frame, labels and figures, bit for bit."""
import io
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from PIL import Image

import ruziveduz
from conftest import apply, parse_fields, parse_state, script_line, simulation

SCENES = {
    # every overlay, the pointer pulling, both radii moved, a delete
    "overlays": (
        120,
        [("create",), ("create",), ("create",), ("swarming", True), ("cells", True), ("lines", True),
         ("mouse", 400, 280), ("tick", 30), ("attract_repel",), ("mouse_radius", 80), ("interakt_radius", 25),
         ("tick", 30), ("delete",), ("tick", 5)],
    ),
    # another layout; a refused delete; the pointer far outside; radii clamped at both ends
    "96 ppi, refused delete, clamping": (
        96,
        [("create",), ("delete",), ("delete",), ("create",), ("create",), ("lines", True), ("mouse", -50, 9999),
         ("interakt_radius", 300), ("mouse_radius", -7), ("swarming", True), ("tick", 20)],
    ),
    "no agents": (120, [("cells", True), ("tick", 3)]),
}

READ_BACK = ["state", "labels", "stats", "png frame.png"]


def batch_script(actions):
    return "\n".join([script_line(a) for a in actions] + READ_BACK) + "\n"


@pytest.mark.parametrize("scene", SCENES)
def test_methods_give_what_the_batch_tool_gives(scene, run_batch):
    ppi, actions = SCENES[scene]
    out, err, folder = run_batch(batch_script(actions), ppi)
    lines = out.splitlines()

    sim = ruziveduz.Simulation(ppi=ppi)
    refused = [str(e) for e in (apply(sim, a) for a in actions) if e is not None]

    np.testing.assert_array_equal(sim.state(), parse_state(out))
    with Image.open(folder / "frame.png") as png:
        np.testing.assert_array_equal(sim.frame(), np.asarray(png.convert("RGB")))
    assert sim.labels() == parse_fields(lines[-2])
    stats = parse_fields(lines[-1])
    figures = sim.stats()
    assert list(figures)[: len(stats)] == list(stats)
    assert {k: figures[k] for k in stats} == {k: (float(v) if k.startswith("mean") else int(v)) for k, v in stats.items()}
    assert ["error: " + m for m in refused] == err.splitlines()


@pytest.mark.parametrize("scene", SCENES)
def test_run_script_prints_what_the_batch_tool_prints(scene, run_batch, tmp_path, capsys):
    ppi, actions = SCENES[scene]
    out, err, folder = run_batch(batch_script(actions), ppi)

    sim = ruziveduz.Simulation(ppi=ppi)
    script = batch_script(actions).replace("png frame.png", f"png {tmp_path / 'own.png'}")
    assert sim.run_script(script) == out
    assert capsys.readouterr().err == err
    assert (tmp_path / "own.png").read_bytes() == (folder / "frame.png").read_bytes()
    # The script acted on this run, which goes on from there as the methods drive it.
    np.testing.assert_array_equal(sim.state(), parse_state(out))
    sim.tick(2)
    alone = simulation(actions + [("tick", 2)], ppi)
    np.testing.assert_array_equal(sim.state(), alone.state())
    assert_same_figures(sim.stats(), alone.stats())


COUNTS = ["tick", "agents", "with_neighbours", "crowded", "occupied_cells", "groups"]


def assert_same_figures(a, b):
    """Equal dicts of figures, NaN equal to NaN."""
    assert list(a) == list(b)
    for key in a:
        assert a[key] == b[key] or (np.isnan(a[key]) and np.isnan(b[key])), key


def batch_table(script, ppi, every):
    """The CSV that ruziveduz-batch --table - --every N writes for a script, read as a DataFrame."""
    done = subprocess.run(
        [os.environ["RUZIVEDUZ_BATCH_PROGRAM"], "--ppi", str(ppi), "--table", "-", "--every", str(every), "-"],
        input=script, capture_output=True, text=True, check=False,
    )
    assert done.returncode == 0, done.stderr
    columns = done.stdout.splitlines()[0].split(",")
    dtypes = {c: "int64" if c in COUNTS else "float64" for c in columns}
    return pd.read_csv(io.StringIO(done.stdout), dtype=dtypes, float_precision="round_trip")


@pytest.mark.parametrize("scene", SCENES)
def test_collect_gives_the_table_the_batch_tool_writes(scene):
    ppi, actions = SCENES[scene]
    actions = actions + [("tick", 23)]
    expected = batch_table("\n".join(script_line(a) for a in actions) + "\n", ppi, 4)

    sim = ruziveduz.Simulation(ppi=ppi)
    parts = []
    for a in actions:
        if a[0] == "tick":
            parts.append(sim.collect(a[1], every=4))
        else:
            apply(sim, a)
    got = pd.concat(parts, ignore_index=True)
    assert list(got.columns) == list(sim.stats())
    assert [str(t) for t in got.dtypes] == ["int64" if c in COUNTS else "float64" for c in got.columns]
    pd.testing.assert_frame_equal(got, expected, check_exact=True)
    assert len(got) > 0 and (got["tick"] % 4 == 0).all()


def test_collect_rows_come_only_at_multiples_and_refuse_bad_arguments():
    sim = simulation([("create",), ("swarming", True)])
    sim.tick(3)
    assert list(sim.collect(1, every=5)["tick"]) == []
    assert list(sim.collect(11, every=5)["tick"]) == [5, 10, 15]
    assert list(sim.collect(2)["tick"]) == [16, 17]
    last = sim.collect(1).iloc[-1].to_dict()
    assert_same_figures({k: (int(v) if k in COUNTS else float(v)) for k, v in last.items()}, sim.stats())
    with pytest.raises(ValueError):
        sim.collect(5, every=0)
    with pytest.raises(ValueError):
        sim.collect(-1)
    assert sim.stats()["tick"] == 18


def test_run_script_table_on_its_output_is_the_batch_tool_csv():
    script = "create\ncreate\nswarming on\ntable - every 10\ntick 100\n"
    done = subprocess.run(
        [os.environ["RUZIVEDUZ_BATCH_PROGRAM"], "-"], input=script, capture_output=True, text=True, check=True
    )
    text = ruziveduz.Simulation().run_script(script)
    assert text == done.stdout
    assert len(text.splitlines()) == 11


def test_the_module_imports_without_pandas():
    code = "import sys; sys.modules['pandas'] = None; import ruziveduz; print(ruziveduz.Simulation().stats()['groups'])"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "0\n"
