"""norvane.Trie: building, lookups, phrase search with character offsets,
prefix and suffix keys, files, and the errors."""
import pytest

import norvane
from norvane import Phrase

KEYS = {"main street": 1, "main": 2, "straße": 3, "𝔸 road": 4, "東京": 5}


@pytest.fixture
def trie():
    return norvane.Trie(KEYS, prefixes={"ein": 1, "einund": 2, "zwanzig": 3},
                        suffixes=[("st", 1), ("nd", 2), ("first", 4)])


def test_lookups(trie):
    for key, value in KEYS.items():
        assert trie[key] == value and key in trie and trie.get(key) == value
    assert "mai" not in trie and trie.get("mai", -1) == -1 and 5 not in trie
    with pytest.raises(KeyError):
        trie["missing"]
    assert trie.get("a\0b") is None
    assert len(trie) >= len(KEYS)


@pytest.mark.parametrize("text,expected", [
    ("12 main street and main", [Phrase(3, 14, 1), Phrase(19, 23, 2)]),
    ("𝔸 road, straße", [Phrase(0, 6, 4), Phrase(8, 14, 3)]),
    ("東京", [Phrase(0, 2, 5)]),
    ("domain", []),
    ("", []),
    ("main\0straße", [Phrase(0, 4, 2), Phrase(5, 11, 3)]),
])
def test_search(trie, text, expected):
    found = trie.search(text)
    assert found == expected
    assert trie.search([text, None], threads=2) == [expected, None]


@pytest.mark.parametrize("word,prefix,suffix", [
    ("einundzwanzig", Phrase(0, 6, 2), None),
    ("eins", Phrase(0, 3, 1), None),
    ("ei", None, None),
    ("21st", None, Phrase(2, 4, 1)),
    ("2nd", None, Phrase(1, 3, 2)),
    ("xirst", None, Phrase(3, 5, 1)),
    ("𝔸𝔸st", None, Phrase(2, 4, 1)),
    ("", None, None),
])
def test_prefix_and_suffix_keys(trie, word, prefix, suffix):
    assert trie.search_prefixes(word) == prefix
    assert trie.search_suffixes(word) == suffix


def test_save_and_load(trie, tmp_path):
    path = tmp_path / "t.trie"
    trie.save(path)
    loaded = norvane.Trie.load(str(path))
    assert len(loaded) == len(trie)
    assert all(loaded[k] == v for k, v in KEYS.items())
    assert loaded.search_suffixes("21st") == Phrase(2, 4, 1)


def test_file_errors(trie, tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        norvane.Trie.load(tmp_path / "missing.trie")
    assert e.value.filename.endswith("missing.trie")
    bad = tmp_path / "bad.trie"
    bad.write_bytes(b"\xab\xab\xab\xab\x00\x00\xff\xff")
    with pytest.raises(OSError, match="bad.trie is not a readable trie file"):
        norvane.Trie.load(bad)
    with pytest.raises(OSError, match="cannot write"):
        trie.save(tmp_path / "no-such-dir" / "t.trie")


@pytest.mark.parametrize("key,value,error", [
    ("", 1, ValueError),
    ("a\0b", 1, ValueError),
    ("a", -1, ValueError),
    ("a", 2**32, ValueError),
    (b"a", 1, TypeError),
])
def test_bad_keys_and_values(key, value, error):
    t = norvane.Trie()
    with pytest.raises(error):
        t.add(key, value)
    assert len(t) == 0


def test_largest_value_and_replacing():
    t = norvane.Trie([("a", 2**32 - 1)])
    assert t["a"] == 2**32 - 1
    t["a"] = 7
    assert t["a"] == 7
