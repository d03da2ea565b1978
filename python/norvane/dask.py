"""norvane over Dask: each function of :mod:`norvane` applied to a Dask
DataFrame column (a ``dask.dataframe.Series``) or a ``dask.bag.Bag`` by
partitions, with the same name and arguments::

    import norvane.dask
    ddf["ascii"] = norvane.dask.to_ascii(ddf["addr"], lang="ru")

A task carries only the function's name and arguments. Each worker process
loads the tables once, from ``data_dir`` when given (a path as the workers see
it) or from the places :mod:`norvane` looks by default; the tables are never
pickled. With a ``distributed`` client, the workers it has start loading them
in the background as soon as the collection is made, while they read their
first partitions; a worker that did not, loads them on its first partition.
Workers may be forked or spawned.

The result is lazy, like every Dask collection: a Series of object dtype
(str, or lists for :func:`find_numbers`, :func:`scripts` and :func:`ngrams`)
with the column's index and name, or a Bag of the results.
"""

from __future__ import annotations

import os
import threading
from typing import Any, Optional

import norvane

__all__ = [
    "find_numbers",
    "ngrams",
    "replace_numbers",
    "scripts",
    "to_ascii",
    "transliterate",
    "transliterate_auto",
]

# Set in each worker process by its first partition or the background load.
_worker_data_dir: Any = "unset"
_prepare_lock = threading.Lock()

# Whether making a collection starts the workers loading (off: each loads on its first partition).
_load_ahead = True

# A few addresses of the common scripts: the first call fills the engine's
# lazily made tables (normalisation forms, start entries) the partitions use.
_WARM_TEXTS = [
    "Bürgermeister-Smidt-Straße 12, 28195 Bremen", "Rue de l'Église 3, Genève", "ulica Łódzka 5, Kraków",
    "Улица Льва Толстого 16", "Οδός Ερμού 24", "서울특별시 종로구 세종대로 209", "東京都千代田区 1-1", "twenty-one",
]


def _after_fork_in_child() -> None:
    global _prepare_lock
    _prepare_lock = threading.Lock()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


def _prepare(data_dir: Optional[str]) -> None:
    global _worker_data_dir
    with _prepare_lock:
        if data_dir is not None and _worker_data_dir != data_dir:
            norvane.load(data_dir=data_dir)
        _worker_data_dir = data_dir


def _warm(fname: str, args: tuple, kwargs: dict, data_dir: Optional[str]) -> None:
    try:
        _prepare(data_dir)
        getattr(norvane, fname)(_WARM_TEXTS, *args, **dict(kwargs, threads=1))
    except Exception:  # noqa: BLE001 - the partitions meet the same error and report it
        pass


async def _load_in_background(fname: str, args: tuple, kwargs: dict, data_dir: Optional[str]) -> None:
    # Runs in the worker's event loop (a coroutine, as a run that is not waited
    # for must be): it must return at once.
    threading.Thread(target=_warm, args=(fname, args, kwargs, data_dir), daemon=True,
                     name="norvane-load").start()


def _start_workers_loading(fname: str, args: tuple, kwargs: dict, data_dir: Optional[str]) -> None:
    if not _load_ahead:
        return
    try:
        from distributed import default_client

        client = default_client()
    except (ImportError, ValueError):
        return  # no distributed client: the partitions load the tables
    try:
        client.run(_load_in_background, fname, args, kwargs, data_dir, wait=False)
    except Exception:  # noqa: BLE001 - only an early start is lost
        pass


def _series_partition(part, fname: str, args: tuple, kwargs: dict, data_dir: Optional[str]):
    _prepare(data_dir)
    return getattr(norvane, fname)(part, *args, **kwargs)


def _bag_partition(part, fname: str, args: tuple, kwargs: dict, data_dir: Optional[str]):
    _prepare(data_dir)
    return getattr(norvane, fname)(list(part), *args, **kwargs)


def _map(collection, fname: str, args: tuple, kwargs: dict, data_dir: Optional[str]):
    import dask.bag as db
    import dask.dataframe as dd

    if isinstance(collection, (dd.Series, db.Bag)) and fname not in ("scripts", "ngrams"):
        _start_workers_loading(fname, args, kwargs, data_dir)
    if isinstance(collection, dd.Series):
        import pandas as pd

        meta = pd.Series([], dtype=object, name=collection.name)
        return collection.map_partitions(
            _series_partition, fname, args, kwargs, data_dir, meta=meta, align_dataframes=False
        )
    if isinstance(collection, db.Bag):
        return collection.map_partitions(_bag_partition, fname, args, kwargs, data_dir)
    if isinstance(collection, dd.DataFrame):
        raise TypeError("pass one column of the DataFrame (ddf['addr']), not the DataFrame")
    raise TypeError(f"expected a Dask DataFrame column or a Dask Bag, got {type(collection).__name__}")


def transliterate(column_or_bag, name: str, *, threads: int = 1, data_dir: Optional[str] = None):
    """:func:`norvane.transliterate` by partitions."""
    return _map(column_or_bag, "transliterate", (name,), {"threads": threads}, data_dir)


def transliterate_auto(column_or_bag, lang: Optional[str] = None, *, threads: int = 1,
                       data_dir: Optional[str] = None):
    """:func:`norvane.transliterate_auto` by partitions."""
    return _map(column_or_bag, "transliterate_auto", (lang,), {"threads": threads}, data_dir)


def to_ascii(column_or_bag, lang: Optional[str] = None, *, threads: int = 1, data_dir: Optional[str] = None):
    """:func:`norvane.to_ascii` by partitions."""
    return _map(column_or_bag, "to_ascii", (lang,), {"threads": threads}, data_dir)


def replace_numbers(column_or_bag, lang: str, *, threads: int = 1, data_dir: Optional[str] = None):
    """:func:`norvane.replace_numbers` by partitions."""
    return _map(column_or_bag, "replace_numbers", (lang,), {"threads": threads}, data_dir)


def find_numbers(column_or_bag, lang: str, *, threads: int = 1, data_dir: Optional[str] = None):
    """:func:`norvane.find_numbers` by partitions."""
    return _map(column_or_bag, "find_numbers", (lang,), {"threads": threads}, data_dir)


def scripts(column_or_bag, *, threads: int = 1):
    """:func:`norvane.scripts` by partitions."""
    return _map(column_or_bag, "scripts", (), {"threads": threads}, None)


def ngrams(column_or_bag, n: int, *, markers: bool = True, threads: int = 1):
    """:func:`norvane.ngrams` by partitions."""
    return _map(column_or_bag, "ngrams", (n,), {"markers": markers, "threads": threads}, None)
