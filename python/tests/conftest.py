import os
import sys

import pytest

# The package under test is the one the build laid out (PYTHONPATH from CTest),
# never the source folder, which has no extension.
here = os.path.dirname(os.path.abspath(__file__))
if os.path.dirname(here) in [os.path.abspath(p) for p in sys.path if p]:
    sys.path.remove(os.path.dirname(here))


@pytest.fixture(scope="session")
def build_dir():
    d = os.environ.get("NORVANE_BUILD_DIR")
    if not d:
        pytest.skip("NORVANE_BUILD_DIR is not set (run the tests through ctest)")
    return d


@pytest.fixture(scope="session")
def data_dir(build_dir):
    d = os.path.join(build_dir, "data")
    if not os.path.isfile(os.path.join(d, "transliteration", "transliteration.dat")):
        pytest.skip("the build has no compiled data")
    return d
