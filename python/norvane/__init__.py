"""norvane: address-text normalisation (transliteration, spelled-out numbers,
Unicode scripts, n-grams and tries) from the norvane C++ library.

Every text function takes one ``str`` and returns a ``str`` (never ``None``:
unchanged text comes back as it was), or takes a batch - a list, a tuple, any
iterable of ``str`` or a pandas Series - and returns the same kind (a list for
other iterables), in input order. Batches are processed by C++ threads with
the GIL released: ``threads=1`` (the default) uses the calling thread,
``threads=0`` one thread per core. ``None`` items of a batch (missing values
of a column) stay ``None``.

The data (transliteration and number tables) is loaded on first use from the
first of: the directory given to :func:`load`, ``$NORVANE_DATA_DIR``, the
package's own ``data`` directory, the place the build or install recorded,
``<sys.prefix>/share/norvane`` and ``/usr/local/share/norvane``.

Text holding lone surrogates cannot be encoded as UTF-8 and raises
``UnicodeEncodeError``.
"""

from __future__ import annotations

import os
import sys
import threading
from collections.abc import Iterable
from typing import Any, NamedTuple, Optional

from . import _norvane

__all__ = [
    "Number",
    "Phrase",
    "ScriptRun",
    "Trie",
    "data_files",
    "find_numbers",
    "load",
    "ngrams",
    "number_languages",
    "replace_numbers",
    "scripts",
    "to_ascii",
    "transliterate",
    "transliterate_auto",
    "transliterators",
]

__version__ = "0.1.0"


class Number(NamedTuple):
    """A spelled-out number found in a text; ``text[start:end]`` spells it."""

    start: int
    end: int
    value: int
    ordinal: bool
    gender: str  # "masculine", "feminine", "neuter" or "none"
    category: str  # "plural" or "default"


class ScriptRun(NamedTuple):
    """A run of one script: ``text[start:end]``, with its ISO 15924 code.
    Spaces and punctuation between two runs belong to the following run."""

    script: str
    start: int
    end: int


class Phrase(NamedTuple):
    """A trie key found in a text: ``text[start:end]``, with its value."""

    start: int
    end: int
    value: int


_norvane._set_result_types(Number, ScriptRun, Phrase)

# ---- data ------------------------------------------------------------------

_TRANSLITERATION = ("transliteration", "transliteration.dat")
_NUMEX = ("numex", "numex.dat")

_lock = threading.Lock()
_data_dir: Optional[str] = None  # set by load()
_loaded: dict = {}  # table name -> path it was loaded from
_loads = 0  # tables read by this process, for checking that workers read them once


def _after_fork_in_child() -> None:
    global _lock
    _lock = threading.Lock()
    _norvane._after_fork_in_child()


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


def _candidate_dirs() -> list:
    if _data_dir is not None:
        return [_data_dir]
    dirs = []
    env = os.environ.get("NORVANE_DATA_DIR")
    if env:
        dirs.append(env)
    here = os.path.dirname(os.path.abspath(__file__))
    dirs.append(os.path.join(here, "data"))
    try:
        from . import _paths

        dirs.extend(os.path.normpath(os.path.join(here, d)) for d in _paths.DATA_DIRS)
    except ImportError:
        pass
    dirs.append(os.path.join(sys.prefix, "share", "norvane"))
    dirs.append("/usr/local/share/norvane")
    seen = []
    for d in dirs:
        if d not in seen:
            seen.append(d)
    return seen


def _find(table: tuple) -> str:
    sub, name = table
    tried = []
    for d in _candidate_dirs():
        for path in (os.path.join(d, sub, name), os.path.join(d, name)):
            tried.append(path)
            if os.path.isfile(path):
                return path
    raise FileNotFoundError(
        2,
        f"norvane {sub} data not found; looked for " + ", ".join(tried)
        + f" (install the data, set NORVANE_DATA_DIR, or call norvane.load(data_dir=...)"
        f" with a directory holding {sub}/{name})",
        tried[0],
    )


def _load_table(table: tuple, path: str) -> None:
    global _loads
    if not os.access(path, os.R_OK):
        raise PermissionError(13, f"cannot read the norvane {table[0]} table", path)
    loader = _norvane.load_transliteration if table is _TRANSLITERATION else _norvane.load_numex
    _loads += 1
    if not loader(path):
        _loaded.pop(table[0], None)
        raise OSError(f"{path} is not a readable norvane {table[0]} table")
    _loaded[table[0]] = path


def _ensure(table: tuple) -> None:
    if table[0] in _loaded:
        return
    with _lock:
        if table[0] not in _loaded:
            _load_table(table, _find(table))


def load(data_dir: Optional[str] = None) -> None:
    """Loads (or reloads) both tables from ``data_dir`` (holding
    ``transliteration/transliteration.dat`` and ``numex/numex.dat``), or from the
    default places when ``data_dir`` is None. Raises FileNotFoundError or
    OSError naming the path. Calls running in other threads finish first; calls
    made meanwhile wait for the new tables."""
    global _data_dir
    with _lock:
        previous = _data_dir
        _data_dir = os.fspath(data_dir) if data_dir is not None else None
        try:
            paths = [(t, _find(t)) for t in (_TRANSLITERATION, _NUMEX)]
            for t, path in paths:
                _load_table(t, path)
        except BaseException:
            _data_dir = previous
            raise


def data_files() -> dict:
    """The files the loaded tables came from, by table name."""
    return dict(_loaded)


# ---- batches ---------------------------------------------------------------


# Series go to the batch calls as object arrays (off: as lists, the plain way).
_series_arrays = True


def _is_series(x: Any) -> bool:
    t = type(x)
    return t.__name__ == "Series" and t.__module__.startswith("pandas")


def _apply(fn, text, *args, threads: int = 1):
    """fn over one str, or over a batch returned as the same kind."""
    if isinstance(text, str):
        return fn(text, *args, threads=threads)
    if isinstance(text, (list, tuple)):
        out = fn(text, *args, threads=threads)
        return tuple(out) if isinstance(text, tuple) else out
    if _is_series(text):
        import pandas as pd

        # The column's own object array goes in and an object array comes out
        # (text functions), without a list of the references either way.
        values = text.to_numpy(dtype=object) if _series_arrays else text.tolist()
        try:
            # Most columns hold only str (and None): no pass over them in Python.
            out = fn(values, *args, threads=threads)
        except TypeError:
            values = [None if _is_missing(v) else v for v in values]
            out = fn(values, *args, threads=threads)
        return pd.Series(out, index=text.index, name=text.name, dtype=object, copy=False)
    if isinstance(text, (bytes, bytearray)):
        raise TypeError("expected str or an iterable of str, got bytes (decode it first)")
    if isinstance(text, Iterable):
        return fn(list(text), *args, threads=threads)
    raise TypeError(f"expected str or an iterable of str, got {type(text).__name__}")


def _is_missing(v: Any) -> bool:
    # pandas' missing markers (None, NaN, NA) are not str; everything else is
    # handed on as it is, so a wrong type still gets its TypeError.
    if v is None or isinstance(v, str):
        return v is None
    try:
        import pandas as pd

        return bool(pd.isna(v))
    except (TypeError, ValueError):
        return False


# ---- transliteration -------------------------------------------------------


def transliterate(text, name: str, *, threads: int = 1):
    """``text`` rewritten by the transliterator ``name`` (e.g. "latin-ascii",
    "greek-latin"; see :func:`transliterators`). Unknown name: ValueError."""
    _ensure(_TRANSLITERATION)
    return _apply(_norvane.transliterate, text, name, threads=threads)


def transliterate_auto(text, lang: Optional[str] = None, *, threads: int = 1):
    """Every script run of ``text`` to Latin by the transliterator the table
    lists for that script and ``lang`` (e.g. "ru", "uk"), else by the script's
    own X-Latin one; Latin and script-neutral runs go through the table's
    choice too. Unknown language: ValueError."""
    _ensure(_TRANSLITERATION)
    return _apply(_norvane.transliterate_auto, text, lang, threads=threads)


def to_ascii(text, lang: Optional[str] = None, *, threads: int = 1):
    """:func:`transliterate_auto`, then "latin-ascii", in one call. Letters
    that no rule knows stay as they are."""
    _ensure(_TRANSLITERATION)
    return _apply(_norvane.to_ascii, text, lang, threads=threads)


def transliterators() -> list:
    """The names of the transliterators in the table."""
    _ensure(_TRANSLITERATION)
    return _norvane.transliterators()


# ---- numbers ---------------------------------------------------------------


def replace_numbers(text, lang: str, *, threads: int = 1):
    """Spelled-out numbers and ordinals replaced by digits ("twenty-sixth" ->
    "26th") for the language ``lang`` (see :func:`number_languages`); text
    without numbers comes back unchanged. Unknown language: ValueError."""
    _ensure(_NUMEX)
    return _apply(_norvane.replace_numbers, text, lang, threads=threads)


def find_numbers(text, lang: str, *, threads: int = 1):
    """The numbers recognised in ``text``: a list of :class:`Number` (offsets
    in characters of ``text``)."""
    _ensure(_NUMEX)
    return _apply(_norvane.find_numbers, text, lang, threads=threads)


def number_languages() -> list:
    """The language codes the number table knows, sorted."""
    _ensure(_NUMEX)
    return _norvane.number_languages()


# ---- scripts and n-grams ---------------------------------------------------


def scripts(text, *, threads: int = 1):
    """The script runs of ``text``: a list of :class:`ScriptRun`. A NUL
    character belongs to no run."""
    return _apply(_norvane.scripts, text, threads=threads)


def ngrams(text, n: int, *, markers: bool = True, threads: int = 1):
    """The character n-grams of each word of ``text`` (words separated by
    spaces and tabs), with "_" on the sides where the word continues unless
    ``markers`` is false. Words of ``n`` characters or fewer give none."""
    if isinstance(n, bool) or not isinstance(n, int):
        raise TypeError(f"n must be an int, got {type(n).__name__}")
    return _apply(lambda t, threads: _norvane.ngrams(t, n, markers, threads=threads), text, threads=threads)


# ---- trie ------------------------------------------------------------------


class Trie:
    """A dictionary of str keys to ints from 0 to 2**32-1, searchable for the
    keys that occur in a text. Prefix and suffix keys live beside the whole
    keys and are searched against single words.

    >>> t = Trie({"main street": 1, "main": 2})
    >>> t.search("12 main street")
    [Phrase(start=3, end=14, value=1)]
    """

    __slots__ = ("_t",)

    def __init__(self, keys=None, *, prefixes=None, suffixes=None):
        self._t = _norvane.Trie()
        for source, add in ((keys, self._t.add), (prefixes, self._t.add_prefix), (suffixes, self._t.add_suffix)):
            if source is None:
                continue
            items = source.items() if hasattr(source, "items") else source
            for key, value in items:
                add(key, value)

    def add(self, key: str, value: int) -> None:
        self._t.add(key, value)

    def add_prefix(self, key: str, value: int) -> None:
        self._t.add_prefix(key, value)

    def add_suffix(self, key: str, value: int) -> None:
        self._t.add_suffix(key, value)

    def get(self, key: str, default=None):
        value = self._t.get(key)
        return default if value is None else value

    def __getitem__(self, key: str) -> int:
        value = self._t.get(key)
        if value is None:
            raise KeyError(key)
        return value

    def __setitem__(self, key: str, value: int) -> None:
        self._t.add(key, value)

    def __contains__(self, key) -> bool:
        return isinstance(key, str) and self._t.get(key) is not None

    def __len__(self) -> int:
        return self._t.size()

    def search(self, text, *, threads: int = 1):
        """The keys found in ``text``, longest first, left to right, starting
        at word starts: a list of :class:`Phrase` (a batch gives one list per text)."""
        return _apply(self._t.search, text, threads=threads)

    def search_prefixes(self, word: str) -> Optional[Phrase]:
        """The longest prefix key that begins ``word``, or None."""
        return self._t.search_prefixes(word)

    def search_suffixes(self, word: str) -> Optional[Phrase]:
        """The longest suffix key that ends ``word``, or None."""
        return self._t.search_suffixes(word)

    def save(self, path) -> None:
        path = os.fspath(path)
        if not self._t.save(path):
            raise OSError(f"cannot write the trie to {path}")

    @classmethod
    def load(cls, path) -> "Trie":
        path = os.fspath(path)
        if not os.path.exists(path):
            raise FileNotFoundError(2, "no trie file", path)
        loaded = _norvane.Trie.load(path)
        if loaded is None:
            raise OSError(f"{path} is not a readable trie file")
        t = cls.__new__(cls)
        t._t = loaded
        return t

    def __repr__(self) -> str:
        return f"<norvane.Trie with {len(self)} keys>"
