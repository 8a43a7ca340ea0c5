"""The module's build for pip: CMake builds the extension (ORDANO_BUILD_PYTHON) for the Python
that runs this, and setuptools puts it beside the package's Python side."""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", str(HERE), "-B", str(build), *generator,
                        "-DCMAKE_BUILD_TYPE=Release", "-DORDANO_BUILD_PYTHON=ON",
                        "-DORDANO_BUILD_GUI=OFF", "-DORDANO_BUILD_TESTS=OFF",
                        "-DORDANO_BUILD_BENCH=OFF", f"-DPython_EXECUTABLE={sys.executable}"],
                       check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
        subprocess.run(["cmake", "--build", str(build), "--target", "_ordano", "-j", jobs],
                       check=True)
        built = next((build / "python" / "ordano").glob("_ordano*" + self.ext_suffix()))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)

    def ext_suffix(self):
        import sysconfig
        return sysconfig.get_config_var("EXT_SUFFIX")


setup(
    version=(HERE / "VERSION").read_text().split()[0],
    packages=["ordano"],
    package_dir={"": "src/python"},
    package_data={"ordano": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("ordano._ordano", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
