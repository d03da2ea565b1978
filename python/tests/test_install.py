"""The package installed as a user installs it: pip into a fresh virtual
environment, and cmake --install; each imported from outside the source tree
with no data path set."""
import os
import shutil
import subprocess
import sys

import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

CHECK = """
import os, sys, norvane
assert not os.path.abspath(norvane.__file__).startswith(sys.argv[1] + os.sep), norvane.__file__
print(norvane.__file__)
print(norvane.transliterate("Straße", "latin-ascii"))
print(norvane.to_ascii("Москва", lang="ru"))
print(norvane.replace_numbers("twenty one", "en"))
print(norvane.data_files()["transliteration"])
"""


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("NORVANE_DATA_DIR", "PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV")}
    env.update(extra)
    return env


def check_import(python, cwd, env):
    out = subprocess.run([python, "-c", CHECK, SOURCE], cwd=cwd, env=env, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return out.stdout.splitlines()


def test_pip_install_into_a_fresh_venv(tmp_path, data_dir):
    venv = tmp_path / "venv"
    subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    pip = subprocess.run(
        [str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", "./python"],
        cwd=SOURCE, env=clean_env(NORVANE_DATA_DIR=data_dir, PIP_DISABLE_PIP_VERSION_CHECK="1",
                                  NORVANE_OPTIMIZE="-O0"),
        capture_output=True, text=True)
    assert pip.returncode == 0, pip.stdout[-3000:] + pip.stderr[-3000:]
    lines = check_import(str(venv / "bin" / "python"), tmp_path, clean_env())
    assert lines[0].startswith(str(venv))
    assert lines[1:4] == ["Strasse", "Moskva", "21"]
    assert lines[4].startswith(str(venv))  # the package carries its data
    stubs = list(venv.glob("lib/python*/site-packages/norvane/__init__.pyi"))
    assert stubs, "type stubs not installed"


def test_cmake_install(tmp_path, build_dir):
    prefix = tmp_path / "prefix"
    out = subprocess.run(["cmake", "--install", build_dir, "--prefix", str(prefix)],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    rel = os.environ["NORVANE_PYTHON_INSTALL_DIR"]
    site = prefix / rel
    assert (site / "norvane" / "__init__.py").is_file()
    # Only the installed copy is importable, and it finds the prefix's data.
    lines = check_import(PYTHON, tmp_path, clean_env(PYTHONPATH=str(site)))
    assert lines[1:4] == ["Strasse", "Moskva", "21"]
    assert lines[4] == str(prefix / "share" / "norvane" / "transliteration" / "transliteration.dat")


def test_default_install_dir_is_on_the_interpreters_path():
    prefix = os.environ.get("NORVANE_INSTALL_PREFIX", "/usr/local")
    rel = os.environ["NORVANE_PYTHON_INSTALL_DIR"]
    if prefix not in ("/usr/local", "/usr") or os.path.isabs(rel):
        pytest.skip("the install prefix is one the interpreter does not search by default")
    out = subprocess.run([PYTHON, "-c", "import sys; print('\\n'.join(sys.path))"],
                         env=clean_env(), capture_output=True, text=True, check=True)
    assert os.path.join(prefix, rel) in out.stdout.splitlines()
