"""pip installs the module and the sweep command into a virtual environment from this source tree, as a user does
beyond Debian's packages: a venv with the system's site packages, `pip install --no-build-isolation --no-index .`
(setuptools drives CMake; nothing is fetched), then both work from any folder."""
import os
import re
import subprocess
import sys

SOURCE = os.environ["RUZIVEDUZ_SOURCE_DIR"]


def test_pip_installs_the_module_and_the_sweep_into_a_venv(tmp_path):
    env = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", env], check=True)
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONDONTWRITEBYTECODE")}
    installed = subprocess.run([env / "bin" / "pip", "install", "--no-build-isolation", "--no-index",
                                "--disable-pip-version-check", "--no-cache-dir", SOURCE],
                               env=clean, capture_output=True, text=True, timeout=1700)
    assert installed.returncode == 0, installed.stdout[-3000:] + installed.stderr[-3000:]

    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        version = re.search(r"^project\(RuziVeduz VERSION ([0-9.]+)", f.read(), re.MULTILINE).group(1)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    check = ("import ruziveduz, sys; sim = ruziveduz.Simulation(seed=2); sim.create(); sim.tick(3); "
             "print(ruziveduz.__version__, sim.stats()['agents'], ruziveduz.__file__.startswith(sys.prefix))")
    used = subprocess.run([env / "bin" / "python", "-c", check], cwd=elsewhere, env=clean, capture_output=True,
                          text=True, timeout=120)
    assert used.returncode == 0, used.stderr
    assert used.stdout.split() == [version, "100", "True"]

    sweep = subprocess.run([env / "bin" / "ruziveduz-sweep", "--version"], cwd=elsewhere, env=clean,
                           capture_output=True, text=True, timeout=120)
    assert sweep.returncode == 0, sweep.stderr
    assert version in sweep.stdout
