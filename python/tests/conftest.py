"""Helpers of the module's tests: actions done both as method calls and as batch script lines, the batch tool's output read back."""
import os
import subprocess

import numpy as np
import pytest

import ruziveduz

STATE_DTYPE = np.dtype([("x", "<i4"), ("y", "<i4"), ("vx", "<f8"), ("vy", "<f8"), ("min_dist", "<f8")])


def script_line(action):
    """The batch script line of an action such as ("mouse", 400, 280) or ("swarming", True)."""
    name, *args = action
    words = [name.replace("_", "-")]
    words += ["on" if a is True else "off" if a is False else str(a) for a in args]
    return " ".join(words)


def apply(sim, action):
    """Does an action through the module's API; a refused delete comes back as its ListError."""
    name, *args = action
    if name in ("swarming", "cells", "lines", "mouse_radius", "interakt_radius"):
        setattr(sim, name, args[0])
    elif name == "delete":
        try:
            sim.delete()
        except ruziveduz.ListError as e:
            return e
    else:
        getattr(sim, name)(*args)
    return None


def simulation(actions, ppi=120):
    sim = ruziveduz.Simulation(ppi=ppi)
    for a in actions:
        apply(sim, a)
    return sim


def parse_state(text):
    """The agents of the first "state" output in text, as the module's structured array."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("agents "))
    n = int(lines[start].split()[1])
    rows = [line.split() for line in lines[start + 1 : start + 1 + n]]
    assert [int(r[0]) for r in rows] == list(range(n))
    return np.array([(int(r[1]), int(r[2]), float(r[3]), float(r[4]), float(r[5])) for r in rows], dtype=STATE_DTYPE)


def parse_fields(line):
    """A "labels" or "stats" line as a dict with the module's key names; numbers as the tool printed them."""
    fields = dict(word.split("=", 1) for word in line.split())
    return {key.replace("-", "_"): value for key, value in fields.items()}


@pytest.fixture
def run_batch(tmp_path):
    """Runs ruziveduz-batch on a script in a fresh folder; returns (stdout, stderr, folder)."""
    program = os.environ["RUZIVEDUZ_BATCH_PROGRAM"]

    def run(script, ppi=120):
        (tmp_path / "script.txt").write_text(script)
        done = subprocess.run(
            [program, "--ppi", str(ppi), "script.txt"], cwd=tmp_path, capture_output=True, text=True, check=False
        )
        assert done.returncode == 0, done.stderr
        return done.stdout, done.stderr, tmp_path

    return run
