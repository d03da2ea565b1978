"""norvane over Dask: each function of :mod:`norvane` applied to a Dask
DataFrame column (a ``dask.dataframe.Series``) or a ``dask.bag.Bag`` by
partitions, with the same name and arguments::

    import norvane.dask
    ddf["ascii"] = norvane.dask.to_ascii(ddf["addr"], lang="ru")

A task carries only the function's name and arguments. Each worker process
loads the tables once, on its first partition, from ``data_dir`` when given
(a path as the workers see it) or from the places :mod:`norvane` looks by
default; the tables are never pickled. Workers may be forked or spawned.

The result is lazy, like every Dask collection: a Series of object dtype
(str, or lists for :func:`find_numbers`, :func:`scripts` and :func:`ngrams`)
with the column's index and name, or a Bag of the results.
"""

from __future__ import annotations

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

# Set in each worker process by its first partition.
_worker_data_dir: Any = "unset"


def _prepare(data_dir: Optional[str]) -> None:
    global _worker_data_dir
    if data_dir is not None and _worker_data_dir != data_dir:
        norvane.load(data_dir=data_dir)
    _worker_data_dir = data_dir


def _series_partition(part, fname: str, args: tuple, kwargs: dict, data_dir: Optional[str]):
    _prepare(data_dir)
    return getattr(norvane, fname)(part, *args, **kwargs)


def _bag_partition(part, fname: str, args: tuple, kwargs: dict, data_dir: Optional[str]):
    _prepare(data_dir)
    return getattr(norvane, fname)(list(part), *args, **kwargs)


def _map(collection, fname: str, args: tuple, kwargs: dict, data_dir: Optional[str]):
    import dask.bag as db
    import dask.dataframe as dd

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
