"""Batches: the same results as one call per text, in input order, with any
number of threads, for every kind of batch."""
import os

import pandas as pd
import pytest

import norvane
from corpus import corpus

TEXTS = corpus()

FUNCTIONS = [
    ("transliterate", lambda t, **kw: norvane.transliterate(t, "latin-ascii", **kw)),
    ("transliterate_auto", lambda t, **kw: norvane.transliterate_auto(t, "ru", **kw)),
    ("to_ascii", lambda t, **kw: norvane.to_ascii(t, **kw)),
    ("replace_numbers", lambda t, **kw: norvane.replace_numbers(t, "en", **kw)),
    ("find_numbers", lambda t, **kw: norvane.find_numbers(t, "de", **kw)),
    ("scripts", lambda t, **kw: norvane.scripts(t, **kw)),
    ("ngrams", lambda t, **kw: norvane.ngrams(t, 3, **kw)),
]


@pytest.fixture(scope="module", params=FUNCTIONS, ids=[f[0] for f in FUNCTIONS])
def one_by_one(request):
    fn = request.param[1]
    return fn, [fn(t) for t in TEXTS]


def test_batch_equals_one_by_one(one_by_one):
    fn, expected = one_by_one
    assert fn(TEXTS) == expected


@pytest.fixture(params=[True, False], ids=["kept-threads", "threads-per-call"])
def kept_threads(request):
    norvane._norvane._set_kept_threads(request.param)
    yield request.param
    norvane._norvane._set_kept_threads(True)


@pytest.mark.parametrize("threads", [2, 7, 0])
def test_threads_give_identical_results(one_by_one, threads, kept_threads):
    fn, expected = one_by_one
    assert fn(TEXTS, threads=threads) == expected


def test_batches_from_several_python_threads_at_once(kept_threads):
    # Kept worker threads serve whichever call comes; a helper must never run
    # one call's work for another, nor be waited for by the wrong one.
    import threading

    sizes = [1, 63, 64, 200, 1000, 5000]
    expected = {n: norvane.to_ascii(TEXTS[:n]) for n in sizes}
    numbers = norvane.find_numbers(TEXTS[:3000], "en")
    errors = []

    def work(seed):
        try:
            for k in range(30):
                n = sizes[(seed + k) % len(sizes)]
                if norvane.to_ascii(TEXTS[:n], threads=1 + (seed + k) % 6) != expected[n]:
                    errors.append(f"to_ascii of {n} texts")
                if k % 10 == 0 and norvane.find_numbers(TEXTS[:3000], "en", threads=3) != numbers:
                    errors.append("find_numbers")
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(repr(e))

    callers = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for c in callers:
        c.start()
    for c in callers:
        c.join()
    assert errors == []


def test_a_call_waits_for_its_slowest_helper(kept_threads):
    # The last chunk holds one long text: whichever helper takes it is still
    # working when the calling thread runs out of chunks.
    long_text = "Улица Льва Толстого twenty-one " * 20000
    texts = TEXTS[:2000] + [long_text]
    ascii_expected = norvane.to_ascii(texts)
    numbers_expected = norvane.find_numbers(texts, "en")
    for _ in range(4):
        assert norvane.to_ascii(texts, threads=4) == ascii_expected
        assert norvane.find_numbers(texts, "en", threads=4) == numbers_expected


def test_batch_kinds_come_back_as_they_went():
    texts = ["Straße", None, "Αθήνα"]
    expected = ["Strasse", None, "Athena"]
    assert norvane.to_ascii(texts) == expected
    assert norvane.to_ascii(tuple(texts)) == tuple(expected)
    assert norvane.to_ascii(t for t in texts) == expected
    assert norvane.to_ascii(iter(texts), threads=3) == expected
    assert norvane.to_ascii([]) == []


def test_series_round_trip():
    s = pd.Series(["Straße", None, "Αθήνα", float("nan"), "twenty-one"],
                  index=[10, 3, 7, 1, 99], name="addr")
    out = norvane.to_ascii(s)
    assert isinstance(out, pd.Series)
    assert out.name == "addr" and list(out.index) == [10, 3, 7, 1, 99]
    assert out.tolist()[:3] == ["Strasse", None, "Athena"]
    assert out[1] is None and out[99] == "twenty-one"
    numbers = norvane.find_numbers(pd.Series(["twenty-one", "x"], dtype="string"), "en")
    assert numbers.tolist() == [[norvane.Number(0, 10, 21, False, "none", "default")], []]
    big = pd.Series(TEXTS)
    assert norvane.replace_numbers(big, "en", threads=4).tolist() == norvane.replace_numbers(TEXTS, "en")


def test_an_error_in_a_batch_names_the_item():
    with pytest.raises(TypeError, match="item 2"):
        norvane.to_ascii(["a", "b", 3, "d"])
    with pytest.raises(UnicodeEncodeError):
        norvane.transliterate(TEXTS[:1000] + ["\ud800"], "latin-ascii", threads=4)


@pytest.mark.parametrize("threads", [1, 4])
def test_strs_without_cached_utf8(one_by_one, threads):
    # One call per text leaves CPython's UTF-8 copy in each str; new objects of
    # every width (Latin-1, BMP, astral) are encoded by the workers instead.
    fn, expected = one_by_one
    fresh = [t.encode("utf-8").decode("utf-8") for t in TEXTS]
    assert fn(fresh, threads=threads) == expected


@pytest.mark.parametrize("threads", [1, 4, 15])
@pytest.mark.parametrize("where", [0, 4321, -1])
def test_a_bad_item_anywhere_fails_the_whole_batch(threads, where):
    # Results are turned into str objects while the workers still run: an
    # item that cannot be encoded, early or late, must still fail the call.
    texts = [t.encode().decode() for t in TEXTS[:10000]]
    texts[where] = "Ж\udc00"
    with pytest.raises(UnicodeEncodeError):
        norvane.to_ascii(texts, threads=threads)
    with pytest.raises(UnicodeEncodeError):
        norvane.transliterate(pd.Series(texts), "latin-ascii", threads=threads)


def test_unchanged_texts_come_back_as_the_same_objects():
    texts = ["plain ascii 12", "Straße", "Main St"] * 1000
    out = norvane.to_ascii(texts, threads=4)
    assert all(o is t for o, t in zip(out, texts) if o == t)
    assert out[1] == "Strasse"


def test_a_series_of_a_wrong_type_names_the_item():
    with pytest.raises(TypeError, match="item 1"):
        norvane.to_ascii(pd.Series(["a", 3, None]))
    assert norvane.to_ascii(pd.Series(["é", pd.NA, None, float("nan")])).tolist() == ["e", None, None, None]


@pytest.mark.parametrize("bad", ["Ж\udc00", "😀 \ud800", "ß\udfff"])
def test_lone_surrogates_in_every_str_width(bad):
    texts = [t.encode().decode() for t in TEXTS[:500]] + [bad]
    with pytest.raises(UnicodeEncodeError):
        norvane.to_ascii(texts, threads=3)
    with pytest.raises(UnicodeEncodeError):
        norvane.find_numbers(texts, "en", threads=3)


def test_reloading_while_batches_run():
    # Loading swaps the C library's process-wide tables; batches running in
    # other threads must finish on the old ones or start on the new ones.
    import threading

    texts = TEXTS[:20000]
    expected = norvane.to_ascii(texts)
    results, errors = [], []

    def work():
        try:
            for _ in range(5):
                results.append(norvane.to_ascii(texts, threads=2) == expected)
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    workers = [threading.Thread(target=work) for _ in range(2)]
    for w in workers:
        w.start()
    for _ in range(5):
        norvane.load()
    for w in workers:
        w.join()
    assert not errors and results == [True] * 10


def test_to_ascii_is_auto_then_latin_ascii():
    for lang in (None, "ru"):
        auto = norvane.transliterate_auto(TEXTS, lang)
        assert norvane.to_ascii(TEXTS, lang, threads=4) == norvane.transliterate(auto, "latin-ascii")


@pytest.mark.parametrize("lang", [None, "uk"])
def test_auto_matches_the_command(build_dir, lang):
    # The command has its own copy of the choice of transliterators for now.
    import subprocess

    command = [os.path.join(build_dir, "norvane"), "transliterate", "--auto", "--quiet"]
    if lang:
        command += ["--lang", lang]
    out = subprocess.run(command, input="\n".join(TEXTS) + "\n", capture_output=True, text=True, check=True)
    assert out.stdout.split("\n")[:-1] == norvane.transliterate_auto(TEXTS, lang)



SERIES = [
    ("object", lambda: pd.Series(TEXTS[:20000], index=range(40000, 0, -2), name="addr")),
    ("missing", lambda: pd.Series(["Straße", None, "😀 Ερμού", float("nan"), "", "twenty-one"] * 500)),
    ("string-dtype", lambda: pd.Series(["Αθήνα", pd.NA, "thirty 𝔸"] * 500, dtype="string")),
    ("empty", lambda: pd.Series([], dtype=object)),
]


@pytest.mark.parametrize("make", [s[1] for s in SERIES], ids=[s[0] for s in SERIES])
@pytest.mark.parametrize("threads", [1, 4])
def test_series_as_arrays_equal_series_as_lists(one_by_one, make, threads):
    # Series go in and come out as object arrays; the plain path is lists.
    fn = one_by_one[0]
    s = make()
    outs = []
    for on in (False, True):
        norvane._series_arrays = on
        try:
            outs.append(fn(s, threads=threads))
        finally:
            norvane._series_arrays = True
    plain, fast = outs
    assert fast.dtype == object and fast.name == s.name and fast.index.equals(s.index)
    assert fast.tolist() == plain.tolist()
    # Unchanged texts are the input's own objects on both paths.
    values = s.tolist()
    assert [o is v for o, v in zip(fast, values)] == [o is v for o, v in zip(plain, values)]


def test_object_arrays_straight_into_the_extension():
    # What a Series hands over: arrays that are reversed, strided or never filled (NULL slots).
    np = pytest.importorskip("numpy")
    base = np.array(TEXTS[:3000], dtype=object)
    for arr in (base[::-1], base[::3], np.empty(5, dtype=object)):
        out = norvane._norvane.to_ascii(arr, None, 2)
        assert isinstance(out, np.ndarray) and out.dtype == object
        assert out.tolist() == norvane.to_ascii([None if v is None else v for v in arr.tolist()])
        assert norvane._norvane.scripts(arr, 2) == norvane.scripts(arr.tolist())
    for bad in (np.array([1, 2]), np.array([["a"]], dtype=object)):
        with pytest.raises(TypeError, match="ndarray"):
            norvane._norvane.to_ascii(bad, None, 1)
    with pytest.raises(TypeError, match="item 1"):
        norvane._norvane.to_ascii(np.array(["a", 3], dtype=object), None, 1)


def _random_texts(n, seed):
    # Every str width, with a character latin-ascii rewrites, so each result
    # is a new str whose width the workers must get right.
    import random

    rng = random.Random(seed)
    ranges = [(0x20, 0x7E), (0xA0, 0xFF), (0x100, 0x17F), (0x370, 0x3FF), (0x3040, 0x30FF),
              (0xFF01, 0xFF5E), (0x1D400, 0x1D4FF), (0x1F600, 0x1F64F)]
    out = []
    for _ in range(n):
        picked = rng.sample(ranges, rng.randint(1, 3))
        chars = [chr(rng.randint(*rng.choice(picked))) for _ in range(rng.randint(0, 40))]
        chars.insert(rng.randint(0, len(chars)), "ß")
        out.append("".join(chars))
    return out


@pytest.mark.parametrize("threads", [1, 4])
def test_results_laid_out_by_the_workers_equal_decoded_ones(one_by_one, threads):
    # A str of a wider kind than its characters need compares unequal to the
    # same text made by CPython: equality here checks each result's kind too.
    fn = one_by_one[0]
    texts = TEXTS[:20000] + _random_texts(5000, threads)
    outs = []
    for on in (False, True):
        norvane._norvane._set_str_layout(on)
        try:
            outs.append(fn(texts, threads=threads))
        finally:
            norvane._norvane._set_str_layout(True)
    plain, fast = outs
    assert fast == plain
    assert fast == [fn(t) for t in texts]


def test_latin_ascii_on_every_width_against_python():
    # latin-ascii leaves what is not Latin alone: ß becomes ss and the rest stays.
    texts = ["ß" + chr(c) * 3 + "ß" for c in (0x41, 0xE9, 0xFF, 0x3B1, 0xFFFD, 0x1F600, 0x10FFFF)]
    out = norvane.transliterate(texts, "latin-ascii", threads=2)
    assert out[0] == "ssAAAss" and out[-1] == "ss" + "\U0010ffff" * 3 + "ss"
    assert out[5] == "ss" + "😀" * 3 + "ss"
    assert {o: 1 for o in out}.keys() == set(out)  # hashes agree with equality


def test_unchanged_texts_hand_over_the_call_s_reference():
    # The reference the call took on an unchanged text becomes the result's:
    # none may be lost or left over, whichever path made the result.
    import sys

    plain = [f"plain {i} street" for i in range(3000)]
    changed = ["Straße"] * 3
    texts = plain + changed + [None] * 3

    def counts():
        return [sys.getrefcount(t) for t in plain + changed]

    before = counts()
    for threads in (1, 4):
        out = norvane.to_ascii(texts, threads=threads)
        assert counts() == [b + 1 for b in before[:3000]] + before[3000:]
        del out
        assert counts() == before
    with pytest.raises(UnicodeEncodeError):
        norvane.to_ascii(texts + ["\ud800"], threads=2)
    assert counts() == before


def test_the_batch_profile_adds_up_and_changes_nothing():
    texts = TEXTS[:20000]
    expected = norvane.to_ascii(texts, threads=3)
    norvane._norvane._set_batch_profile(True)
    try:
        assert norvane.to_ascii(texts, threads=3) == expected
        p = norvane._norvane._last_batch_profile()
    finally:
        norvane._norvane._set_batch_profile(False)
    steps = [p[k] for k in ("gather", "emit", "work", "wait", "drop")]
    assert min(steps) >= 0 and p["emit"] > 0
    assert 0 < sum(steps) <= p["total"] * 1.001 + 1e-6
