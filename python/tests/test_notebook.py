"""The example notebook, executed as Jupyter runs it (nbclient and an ipykernel of this interpreter): its pictures are
the simulation's frames, and the copy kept in the repository holds no outputs."""
import base64
import io
import json
import os
import sys

import nbformat
import numpy as np
import pytest
from nbclient import NotebookClient
from PIL import Image

import ruziveduz

NOTEBOOK = os.path.join(os.environ["RUZIVEDUZ_EXAMPLES"], "notebook.ipynb")


def pixels(png):
    return np.asarray(Image.open(io.BytesIO(png)).convert("RGB"))


def test_the_picture_of_a_simulation_is_its_frame():
    sim = ruziveduz.Simulation(seed=3)
    sim.create()
    sim.lines = True
    sim.tick(5)
    png = sim._repr_png_()
    assert png.startswith(b"\x89PNG\r\n\x1a\n")
    np.testing.assert_array_equal(pixels(png), sim.frame())


@pytest.fixture(scope="module")
def executed(tmp_path_factory):
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    # The kernel is this interpreter (with this build's module on PYTHONPATH), whatever python3 is first on PATH.
    jupyter = tmp_path_factory.mktemp("jupyter")
    kernel = jupyter / "kernels" / "python3"
    kernel.mkdir(parents=True)
    (kernel / "kernel.json").write_text(json.dumps({
        "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
        "display_name": "Python 3", "language": "python"}))
    saved = os.environ.get("JUPYTER_PATH")
    os.environ["JUPYTER_PATH"] = str(jupyter)
    try:
        client = NotebookClient(notebook, timeout=240, kernel_name="python3",
                                resources={"metadata": {"path": str(tmp_path_factory.mktemp("run"))}})
        client.execute()
    finally:
        if saved is None:
            del os.environ["JUPYTER_PATH"]
        else:
            os.environ["JUPYTER_PATH"] = saved
    return notebook


def outputs(cell, kind):
    return [o for o in cell.outputs if kind in o.get("data", {})]


def test_the_notebook_runs_and_shows_the_simulations_frames(executed):
    code = [c for c in executed.cells if c.cell_type == "code"]
    errors = [o for c in code for o in c.outputs if o.output_type == "error"]
    assert not errors, errors

    assert ruziveduz.__version__ in "".join(o.get("text", "") for o in code[0].outputs)
    # The same calls here give the pictures the kernel showed: after the first cell, and after show().
    sim = ruziveduz.Simulation(seed=1)
    for _ in range(5):
        sim.create()
    sim.tick(100)
    first = outputs(code[0], "image/png")
    assert len(first) == 1
    np.testing.assert_array_equal(pixels(base64.b64decode(first[0]["data"]["image/png"])), sim.frame())

    sim.swarming = True
    sim.interakt_radius = 40
    table = sim.collect(600, every=20)
    assert outputs(code[1], "text/html") and str(table["polarisation"].iloc[-1])[:6] in \
        outputs(code[1], "text/plain")[0]["data"]["text/plain"]
    assert outputs(code[2], "image/png")  # the plot

    sim.cells = True
    sim.lines = True
    sim.tick()
    shown = outputs(code[3], "image/png")
    assert len(shown) == 1
    np.testing.assert_array_equal(pixels(base64.b64decode(shown[0]["data"]["image/png"])), sim.frame())


def test_the_kept_notebook_holds_no_outputs():
    with open(NOTEBOOK, encoding="utf-8") as f:
        kept = json.load(f)
    for cell in kept["cells"]:
        if cell["cell_type"] == "code":
            assert cell["outputs"] == [] and cell["execution_count"] is None, cell["source"]
