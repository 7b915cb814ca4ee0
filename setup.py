"""Builds the extension module ruziveduz with CMake for pip (see pyproject.toml): the project is configured with
only the module (no window, no tests), built, and the module copied where setuptools packs it. The version is the
one CMake gives every program."""
import os
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(RuziVeduz VERSION ([0-9.]+)", f.read(), re.MULTILINE)
    if not found:
        sys.exit("setup.py: no version in CMakeLists.txt's project() line")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        os.makedirs(build, exist_ok=True)
        configure = ["cmake", "-S", HERE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython_EXECUTABLE={sys.executable}", "-DRUZIVEDUZ_DESKTOP=OFF", "-DRUZIVEDUZ_TESTS=OFF",
                     "-DRUZIVEDUZ_BENCH=OFF", "-DRUZIVEDUZ_FUZZ=OFF"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(len(os.sched_getaffinity(0)))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "ruziveduz_python", "-j", jobs], check=True)
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
        built = os.path.join(build, "python", os.path.basename(target))
        if not os.path.exists(built):
            sys.exit(f"setup.py: CMake did not build {built}")
        self.copy_file(built, target)


PIP_BUILD = os.path.join("build", "pip")
os.makedirs(PIP_BUILD, exist_ok=True)

setup(
    version=project_version(),
    ext_modules=[Extension("ruziveduz", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own build folder stays out of the project's build/ presets, and out of the sources.
    options={"build": {"build_base": PIP_BUILD}, "egg_info": {"egg_base": PIP_BUILD}},
)
