"""The Python API over a table of cases, its errors, and texts the C engines
cannot take as they are (non-BMP characters, NULs, lone surrogates)."""
import os

import pytest

import norvane

TRANSLITERATE = [
    ("Straße", "latin-ascii", "Strasse"),
    ("Straße", "Latin-ASCII", "Strasse"),  # names are case-insensitive
    ("Αθήνα", "greek-latin", "Athḗna"),
    ("𝔸bc Straße 😀 Ærø", "latin-ascii", "𝔸bc Strasse 😀 AEro"),
    ("", "latin-ascii", ""),
    # The engines stop at a NUL; the text after it must not be lost.
    ("a\0Straße\0", "latin-ascii", "a\0Strasse\0"),
]

AUTO = [
    ("Ελληνικά 𝔸 😀", None, "Ellēniká 𝔸 😀"),
    ("Київ вулиця Хрещатик 22", "uk", "Kyyiv vulytsya Khreshchatyk 22"),
    ("Москва\0Київ", "uk", "Moskva\0Kyyiv"),
]

ASCII = [
    ("Київ вулиця Хрещатик 22", None, "Kiiv vulica Hresatik 22"),
    ("Санкт-Петербург, Невский проспект 1", "ru", "Sankt-Peterburg, Nevskiy prospekt 1"),
    ("서울 강남구 테헤란로 152", None, "seoul gangnamgu tehelanlo 152"),
    ("Straße 7", None, "Strasse 7"),
]

REPLACE = [
    ("thirty west twenty-sixth street", "en", "30 west 26th street"),
    ("einundzwanzigste Straße", "de", "21. Straße"),
    ("vingt-deux rue", "fr", "22 rue"),
    ("no numbers here", "en", "no numbers here"),
    ("𝔸 thirty\0twenty-one", "en", "𝔸 30\x0021"),
]


@pytest.mark.parametrize("text,name,expected", TRANSLITERATE)
def test_transliterate(text, name, expected):
    assert norvane.transliterate(text, name) == expected


@pytest.mark.parametrize("text,lang,expected", AUTO)
def test_transliterate_auto(text, lang, expected):
    assert norvane.transliterate_auto(text, lang) == expected


@pytest.mark.parametrize("text,lang,expected", ASCII)
def test_to_ascii(text, lang, expected):
    assert norvane.to_ascii(text, lang=lang) == expected


@pytest.mark.parametrize("text,lang,expected", REPLACE)
def test_replace_numbers(text, lang, expected):
    assert norvane.replace_numbers(text, lang) == expected


def test_unchanged_text_is_the_same_str():
    text = "no numbers here"
    assert norvane.replace_numbers(text, "en") is text
    assert norvane.transliterate("plain ascii", "latin-ascii") == "plain ascii"


def test_find_numbers_offsets_count_characters():
    text = "𝔸 thirty west twenty-sixth street"
    found = norvane.find_numbers(text, "en")
    assert found == [
        norvane.Number(2, 8, 30, False, "none", "default"),
        norvane.Number(14, 26, 26, True, "none", "default"),
    ]
    assert [text[n.start:n.end] for n in found] == ["thirty", "twenty-sixth"]
    assert isinstance(found[0].value, int) and isinstance(found[0].ordinal, bool)
    assert norvane.find_numbers("nothing", "en") == []
    # Past a NUL the offsets still point into the whole text.
    text = "x\0twenty-one"
    (n,) = norvane.find_numbers(text, "en")
    assert text[n.start:n.end] == "twenty-one" and n.value == 21


def test_scripts():
    text = "ab Москва 東京 😀"
    runs = norvane.scripts(text)
    assert runs == [("Latn", 0, 2), ("Cyrl", 2, 9), ("Hani", 9, 14)]
    assert [text[r.start:r.end] for r in runs] == ["ab", " Москва", " 東京 😀"]
    assert norvane.scripts("") == []


@pytest.mark.parametrize("text,n,markers,expected", [
    ("ab𝔸c x", 2, True, ["ab_", "_b𝔸_", "_𝔸c"]),
    ("abcd", 2, False, ["ab", "bc", "cd"]),
    ("hello\tworld", 4, True, ["hell_", "_ello", "worl_", "_orld"]),
    ("abc\0cde", 2, True, ["ab_", "_bc", "cd_", "_de"]),  # a NUL separates words
    ("abc", 3, True, []),
])
def test_ngrams(text, n, markers, expected):
    assert norvane.ngrams(text, n, markers=markers) == expected


def test_lists_of_names():
    names = norvane.transliterators()
    assert "latin-ascii" in names and "greek-latin" in names
    langs = norvane.number_languages()
    assert {"en", "de", "fr", "ru"} <= set(langs) and langs == sorted(langs)


@pytest.mark.parametrize("call,needle", [
    (lambda: norvane.transliterate("x", "no-such"), "'no-such' (norvane.transliterators()"),
    (lambda: norvane.transliterate(["x"], "no-such"), "'no-such'"),
    (lambda: norvane.transliterate("x", "latin\0ascii"), "unknown transliterator"),
    (lambda: norvane.transliterate_auto("x", "xx"), "unknown language 'xx'"),
    (lambda: norvane.to_ascii(["x"], lang="english"), "unknown language 'english'"),
    (lambda: norvane.replace_numbers("x", "xx"), "'xx' (norvane.number_languages()"),
    (lambda: norvane.find_numbers(["x"], "zz"), "unknown number language 'zz'"),
    (lambda: norvane.ngrams("x", 0), "n must be 1 or more"),
    (lambda: norvane.scripts(["x"], threads=-1), "threads"),
])
def test_value_errors(call, needle):
    with pytest.raises(ValueError) as e:
        call()
    assert needle in str(e.value)


@pytest.mark.parametrize("call", [
    lambda: norvane.transliterate("\ud800", "latin-ascii"),
    lambda: norvane.to_ascii(["ok", "a\udfffb"]),
    lambda: norvane.scripts("\udc80"),
    lambda: norvane.Trie({"\ud800": 1}),
])
def test_lone_surrogates_raise_unicode_encode_error(call):
    with pytest.raises(UnicodeEncodeError):
        call()


@pytest.mark.parametrize("call", [
    lambda: norvane.transliterate(b"bytes", "latin-ascii"),
    lambda: norvane.transliterate(["ok", 3], "latin-ascii"),
    lambda: norvane.replace_numbers(42, "en"),
    lambda: norvane.ngrams("abc", "2"),
])
def test_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_missing_data_names_the_path(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        norvane.load(data_dir=str(tmp_path))
    assert str(tmp_path) in e.value.filename
    assert "transliteration.dat" in str(e.value)
    # The tables already loaded stay usable.
    assert norvane.transliterate("Straße", "latin-ascii") == "Strasse"


def test_corrupt_data_is_an_os_error_and_the_next_call_recovers(tmp_path, data_dir):
    for sub, name in (("transliteration", "transliteration.dat"), ("numex", "numex.dat")):
        os.makedirs(tmp_path / sub)
    (tmp_path / "transliteration" / "transliteration.dat").write_bytes(b"\xaa\xaa\xaa\xaa garbage")
    (tmp_path / "numex" / "numex.dat").write_bytes(open(os.path.join(data_dir, "numex", "numex.dat"), "rb").read())
    with pytest.raises(OSError) as e:
        norvane.load(data_dir=str(tmp_path))
    assert "transliteration.dat is not a readable" in str(e.value)
    assert norvane.transliterate("Straße", "latin-ascii") == "Strasse"


def test_load_from_a_directory(data_dir):
    norvane.load(data_dir=data_dir)
    try:
        assert norvane.data_files()["numex"] == os.path.join(data_dir, "numex", "numex.dat")
        assert norvane.replace_numbers("twenty one", "en") == "21"
    finally:
        norvane.load()
