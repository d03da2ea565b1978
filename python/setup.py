# Builds the norvane package from the library's sources beside this folder
# (../src), so that "pip install --no-build-isolation ./python" needs nothing
# but a compiler, pybind11, setuptools and utf8proc.
#
# The data: when $NORVANE_DATA_DIR or ../build/data holds the compiled tables
# (transliteration/transliteration.dat, numex/numex.dat), they are copied
# into the package; otherwise the package looks for them at run time.
import glob
import os
import shutil
from concurrent.futures import ThreadPoolExecutor

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("NORVANE_SOURCE_DIR") or os.path.dirname(HERE)
LIBRARY = os.path.join(ROOT, "src")
TABLES = [("transliteration", "transliteration.dat"), ("numex", "numex.dat")]


def data_source():
    for d in (os.environ.get("NORVANE_DATA_DIR"), os.path.join(ROOT, "build", "data")):
        if d and all(os.path.isfile(os.path.join(d, sub, name)) for sub, name in TABLES):
            return d
    return None


def compile_in_parallel(compiler, jobs):
    """Makes compiler.compile build one extension's sources in parallel (setuptools
    runs them one after another)."""

    def compile(sources, output_dir=None, macros=None, include_dirs=None, debug=0,
                extra_preargs=None, extra_postargs=None, depends=None):
        macros, objects, extra_postargs, pp_opts, build = compiler._setup_compile(
            output_dir, macros, include_dirs, sources, depends, extra_postargs)
        cc_args = compiler._get_cc_args(pp_opts, debug, extra_preargs)

        def one(obj):
            src, ext = build[obj]
            compiler._compile(obj, src, ext, cc_args, extra_postargs, pp_opts)

        with ThreadPoolExecutor(jobs) as pool:
            list(pool.map(one, objects))
        return objects

    compiler.compile = compile


class parallel_build_ext(build_ext):
    def build_extensions(self):
        jobs = int(os.environ.get("NORVANE_BUILD_JOBS") or min(6, os.cpu_count() or 1))
        compile_in_parallel(self.compiler, max(1, jobs))
        super().build_extensions()


class build_py_with_data(build_py):
    def finalize_options(self):
        super().finalize_options()
        # A reused build folder must not keep a module edited within the same
        # second as its last copy (setuptools compares whole seconds).
        self.force = True

    def run(self):
        super().run()
        source = data_source()
        if source is None:
            print("norvane: no compiled data found; the package will look for it at run time")
            return
        for sub, name in TABLES:
            target = os.path.join(self.build_lib, "norvane", "data", sub)
            os.makedirs(target, exist_ok=True)
            shutil.copyfile(os.path.join(source, sub, name), os.path.join(target, name))


library_sources = sorted(glob.glob(os.path.join(LIBRARY, "*.cpp")))
if not library_sources:
    raise SystemExit(f"norvane: no library sources in {LIBRARY} (set NORVANE_SOURCE_DIR)")

extension = Extension(
    "norvane._norvane",
    # setuptools takes relative source paths only.
    sources=[os.path.join("src", "_norvane.cpp")] + [os.path.relpath(s, HERE) for s in library_sources],
    # Headers too, so a changed header rebuilds a reused build folder.
    depends=[os.path.relpath(h, HERE) for h in sorted(glob.glob(os.path.join(LIBRARY, "*.h*")))],
    include_dirs=[LIBRARY, pybind11.get_include()],
    libraries=["utf8proc"],
    # NORVANE_OPTIMIZE: the optimisation flag (the install test builds with -O0,
    # as it checks the layout and the import, not the speed).
    extra_compile_args=["-std=c++20", os.environ.get("NORVANE_OPTIMIZE") or "-O2", "-fvisibility=hidden"],
    language="c++",
)

setup(
    packages=["norvane"],
    package_data={"norvane": ["*.pyi", "py.typed"]},
    ext_modules=[extension],
    cmdclass={"build_ext": parallel_build_ext, "build_py": build_py_with_data},
    zip_safe=False,
)
