"""The module against ruziveduz-batch: the same actions give the same agents, frame, labels and figures, bit for bit."""
import numpy as np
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
    assert sim.stats() == {k: (float(v) if k.startswith("mean") else int(v)) for k, v in stats.items()}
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
    assert sim.stats() == alone.stats()
