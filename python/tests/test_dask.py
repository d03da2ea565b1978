"""norvane.dask on a LocalCluster of worker processes, and the package in
forked and spawned processes."""
import multiprocessing
import os

import pandas as pd
import pytest

import norvane
import norvane.dask
from corpus import corpus

dd = pytest.importorskip("dask.dataframe")
db = pytest.importorskip("dask.bag")
distributed = pytest.importorskip("distributed")

TEXTS = corpus()


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, worker_dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def worker_state():
    import norvane

    return os.getpid(), dict(norvane.data_files()), norvane._loads


def test_dataframe_column_matches_one_process(client):
    pdf = pd.DataFrame({"addr": TEXTS, "n": range(len(TEXTS))})
    ddf = dd.from_pandas(pdf, npartitions=16)
    ddf["ascii"] = norvane.dask.to_ascii(ddf["addr"], lang="ru")
    ddf["digits"] = norvane.dask.replace_numbers(ddf["addr"], "en")
    out = ddf.compute()
    assert out["ascii"].tolist() == norvane.to_ascii(TEXTS, lang="ru")
    assert out["digits"].tolist() == norvane.replace_numbers(TEXTS, "en")
    assert out["n"].tolist() == list(range(len(TEXTS)))
    # Both workers did work, each having read each table once for its 8 or so partitions.
    states = client.run(worker_state)
    assert len(states) == 2
    assert all(s[1].get("transliteration") and s[1].get("numex") for s in states.values())
    assert all(s[2] == 2 for s in states.values())


def test_workers_load_when_the_collection_is_made(client):
    import time

    client.restart()  # workers without tables
    texts = TEXTS[:2000]
    bag = norvane.dask.to_ascii(db.from_sequence(texts, npartitions=4), lang="ru")
    deadline = time.monotonic() + 60
    while not all(s[1].get("transliteration") for s in client.run(worker_state).values()):
        assert time.monotonic() < deadline, "the workers did not load the table before any task"
        time.sleep(0.05)
    assert bag.compute() == norvane.to_ascii(texts, lang="ru")
    assert all(s[2] == 1 for s in client.run(worker_state).values())  # read once, not again by the tasks


def test_bag_and_span_results(client):
    texts = TEXTS[:5000]
    bag = db.from_sequence(texts, npartitions=4)
    assert norvane.dask.find_numbers(bag, "de").compute() == norvane.find_numbers(texts, "de")
    assert norvane.dask.scripts(bag).compute() == norvane.scripts(texts)
    assert norvane.dask.ngrams(bag, 3, markers=False).compute() == norvane.ngrams(texts, 3, markers=False)


def test_errors_reach_the_caller(client, tmp_path):
    bag = db.from_sequence(["x"], npartitions=1)
    with pytest.raises(ValueError, match="no-such"):
        norvane.dask.transliterate(bag, "no-such").compute()
    with pytest.raises(FileNotFoundError):
        norvane.dask.to_ascii(bag, data_dir=str(tmp_path)).compute()
    with pytest.raises(TypeError, match="one column"):
        norvane.dask.to_ascii(dd.from_pandas(pd.DataFrame({"a": ["x"]}), npartitions=1))


def test_data_dir_is_a_path_for_the_workers(client, data_dir):
    ddf = dd.from_pandas(pd.DataFrame({"a": TEXTS[:2000]}), npartitions=4)
    out = norvane.dask.transliterate(ddf["a"], "latin-ascii", data_dir=data_dir).compute()
    assert out.tolist() == norvane.transliterate(TEXTS[:2000], "latin-ascii")


def _in_child(texts):
    return norvane.to_ascii(texts, threads=2), norvane.find_numbers(texts, "en")


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver"])
def test_child_processes(method):
    texts = TEXTS[:3000]
    expected = _in_child(texts)  # the parent has its tables loaded before a fork
    ctx = multiprocessing.get_context(method)
    with ctx.Pool(2) as pool:
        results = pool.map(_in_child, [texts[:1500], texts[1500:]])
    assert results[0][0] + results[1][0] == expected[0]
    assert results[0][1] + results[1][1] == expected[1]
