"""Builds the module peltrix with the repository's CMake, for the Python
that runs this (pip install --no-build-isolation ./python; see README).

The build directory is build-python/ at the top of the repository, kept
between installs so that the next one builds only what changed
(PELTRIX_PYTHON_BUILD=DIR: DIR instead). CMAKE_BUILD_PARALLEL_LEVEL sets
the compile jobs (default: every core). PELTRIX_SOURCE=DIR names the
repository when this directory was copied out of it.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.environ.get("PELTRIX_SOURCE") or os.path.dirname(HERE)


def version():
    with open(os.path.join(REPOSITORY, "CMakeLists.txt"), encoding="utf-8") as lists:
        return re.search(r"project\(peltrix VERSION ([0-9.]+)", lists.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("PELTRIX_PYTHON_BUILD") or os.path.join(
            REPOSITORY, "build-python"
        )
        subprocess.run(
            [
                "cmake", "-S", REPOSITORY, "-B", build, "-G", "Ninja",
                "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                "-DPELTRIX_BUILD_BENCH=OFF", "-DPELTRIX_BUILD_FUZZ=OFF",
                "-DPELTRIX_BUILD_PYTHON=ON", f"-DPELTRIX_PYTHON={sys.executable}",
            ],
            check=True,
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(
            ["cmake", "--build", build, "--target", "peltrix_python_module", "-j", jobs],
            check=True,
        )
        name = os.path.basename(self.get_ext_filename(ext.name))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(build, "python", "peltrix", name), target)


setup(
    version=version(),
    ext_modules=[Extension("peltrix._peltrix", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
