/*
 * Checks script data and script run detection at three levels that build on one another. The code
 * point table is compared with a few known values and then, cell by cell, with one rebuilt from
 * the UCD text files. The code rows and per-script language lists are checked for shape, counts
 * and chosen entries. Run detection is tested on hand-written cases, on consecutive runs through
 * mixed text and against a plain reference on random bytes. That reference calls get_char_script
 * itself, so a wrong table entry shows up in the table tests and not in the random comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "string_utils.h"
#include "unicode_scripts.h"

#include <random>
#include <utf8proc.h>

namespace {

// The code point is unsigned and 32 bits wide, so cases can go past U+10FFFF, up to 0xFFFFFFFF.
struct CharCase {
    uint32_t ch;
    script_t script;
};

// Several cases sit on boundaries: 0x9FD5 is Han while 0x9FD6 is unknown, and 0x110000 is the
// first value past the last code point. Surrogates and larger values must give SCRIPT_UNKNOWN too.
TEST(CharScript, KnownCodePoints) {
    const CharCase cases[] = {
        {0x00, SCRIPT_COMMON},      {0x40, SCRIPT_COMMON},     {0x41, SCRIPT_LATIN},
        {0x300, SCRIPT_INHERITED},  {0x378, SCRIPT_UNKNOWN},   {0x61C, SCRIPT_COMMON},
        {0x589, SCRIPT_COMMON},     {0x953, SCRIPT_DEVANAGARI}, {0x9FD5, SCRIPT_HAN},
        {0x9FD6, SCRIPT_UNKNOWN},   {0x3005, SCRIPT_HAN},      {0x30FC, SCRIPT_COMMON},
        {0x3C9, SCRIPT_GREEK},      {0x2C80, SCRIPT_COPTIC},   {0x16F00, SCRIPT_MIAO},
        {0x1E800, SCRIPT_MENDE_KIKAKUI}, {0xE0001, SCRIPT_COMMON}, {0xE0100, SCRIPT_INHERITED},
        {0x10FFFF, SCRIPT_UNKNOWN}, {0x110000, SCRIPT_UNKNOWN}, {0xD800, SCRIPT_UNKNOWN},
        {0x7FFFFFFF, SCRIPT_UNKNOWN}, {0xFFFFFFFF, SCRIPT_UNKNOWN},
    };
    for (const auto &c : cases) EXPECT_EQ(get_char_script(c.ch), c.script) << std::hex << c.ch;
}

// Splits a semicolon-separated data file into trimmed fields. A file that can't be opened records
// a failure and yields no rows; EXPECT is used because ASSERT can't return from a function with a
// result.
std::vector<std::vector<std::string>> read_fields(const std::string &path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find gives npos and substr keeps the whole line. A line that is only a
        // comment becomes empty and is dropped by the size check below.
        line = line.substr(0, line.find('#'));
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, ';')) {
            const auto b = f.find_first_not_of(" \t");
            const auto e = f.find_last_not_of(" \t\r");
            // A blank field is kept as "" so that later fields keep their index, on which the
            // callers rely.
            fields.push_back(b == std::string::npos ? "" : f.substr(b, e - b + 1));
        }
        if (fields.size() >= 2) rows.push_back(fields);
    }
    return rows;
}

// Rebuilds the table from the UCD files through the ISO codes, a path that
// shares nothing with the generator's name mapping.
TEST(CharScript, WholeTableMatchesUcd) {
    const std::string ucd = std::string(NORVANE_SOURCE_DIR) + "/data/ucd/";
    std::map<std::string, script_t> by_code;
    // Two steps join script names to enum values: code to script here, then name to script through
    // the code in field 1 and the name in field 2 of ScriptCodes.txt. Codes without a row in
    // script_codes are passed over.
    for (const auto &row : script_codes) by_code[row.code] = row.script;
    std::map<std::string, script_t> by_name;
    for (const auto &f : read_fields(ucd + "ScriptCodes.txt")) {
        auto it = by_code.find(f[1]);
        if (it != by_code.end()) by_name[f[2]] = it->second;
    }
    // Code points that no range in the data mentions stay SCRIPT_UNKNOWN, which is what the table
    // must hold for them.
    std::vector<script_t> expected(NUM_CODEPOINTS, SCRIPT_UNKNOWN);
    size_t ranges = 0;
    for (const auto &f : read_fields(ucd + "Scripts-8.0.0.txt")) {
        // Needed before by_name[f[1]] below: operator[] would quietly insert an unknown name with
        // value 0 and fill the range with that script.
        ASSERT_TRUE(by_name.count(f[1])) << f[1];
        const auto dots = f[0].find("..");
        // Ranges are hexadecimal and include both ends. A line with a single code point has no
        // "..", so hi equals lo and the loop writes one cell.
        const unsigned long lo = std::stoul(f[0].substr(0, dots), nullptr, 16);
        const unsigned long hi =
            dots == std::string::npos ? lo : std::stoul(f[0].substr(dots + 2), nullptr, 16);
        for (unsigned long cp = lo; cp <= hi; cp++) expected[cp] = by_name[f[1]];
        ranges++;
    }
    // Guards against a comparison with a nearly empty expected table when the data was read badly.
    ASSERT_GT(ranges, 800u);
    size_t mismatches = 0;
    for (uint32_t cp = 0; cp < NUM_CODEPOINTS; cp++) {
        // The counter goes up only on a mismatch, because && skips it otherwise. The first ten are
        // printed and the rest only counted.
        if (char_scripts[cp] != expected[cp] && mismatches++ < 10)
            ADD_FAILURE() << "U+" << std::hex << cp << " " << char_scripts[cp] << " expected "
                          << expected[cp];
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(ScriptCodes, RowsAndAliases) {
    std::set<std::string> codes;
    std::set<int> scripts;
    for (const auto &row : script_codes) {
        ASSERT_NE(row.code, nullptr);
        EXPECT_EQ(std::strlen(row.code), 4u) << row.code;
        EXPECT_TRUE(codes.insert(row.code).second) << "duplicate " << row.code;
        // With each value held to 0..NUM_SCRIPTS-1, a set of NUM_SCRIPTS distinct values further
        // down proves that no script lacks a code. Codes must be unique, but several may share a
        // script, as Latn and Latf do.
        ASSERT_GE(row.script, 0);
        ASSERT_LT(row.script, NUM_SCRIPTS);
        scripts.insert(row.script);
    }
    EXPECT_EQ(codes.size(), 137u);
    EXPECT_EQ(scripts.size(), static_cast<size_t>(NUM_SCRIPTS)) << "a script without a code";

    auto script_of = [](const char *code) {
        for (const auto &row : script_codes)
            if (std::strcmp(row.code, code) == 0) return static_cast<int>(row.script);
        // The rows were just shown to hold no negative script, so -1 for a missing code can't
        // equal an expected value.
        return -1;
    };
    const std::pair<const char *, script_t> known[] = {
        {"Zzzz", SCRIPT_UNKNOWN}, {"Zyyy", SCRIPT_COMMON}, {"Zinh", SCRIPT_INHERITED},
        {"Hani", SCRIPT_HAN},     {"Latn", SCRIPT_LATIN},  {"Copt", SCRIPT_COPTIC},
        {"Plrd", SCRIPT_MIAO},    {"Sind", SCRIPT_KHUDAWADI}, {"Latf", SCRIPT_LATIN},
        {"Hans", SCRIPT_HAN},     {"Hant", SCRIPT_HAN},    {"Qaac", SCRIPT_COPTIC},
        {"Qaai", SCRIPT_INHERITED}, {"Sgnw", SCRIPT_SIGNWRITING}, {"Mend", SCRIPT_MENDE_KIKAKUI},
    };
    for (const auto &[code, script] : known) EXPECT_EQ(script_of(code), script) << code;
}

// Pins list lengths and a few positions, so reordering a list can fail here even if its contents
// stay the same. Han holds "zh" twice, at 2 and 3: repeats count towards num_languages.
TEST(ScriptLanguages, Lists) {
    script_languages_t greek = get_script_languages(SCRIPT_GREEK);
    ASSERT_EQ(greek.num_languages, 1u);
    EXPECT_STREQ(greek.languages[0], "el");
    EXPECT_EQ(greek.languages[1], nullptr);

    EXPECT_EQ(get_script_languages(SCRIPT_COMMON).num_languages, 0u);

    script_languages_t latin = get_script_languages(SCRIPT_LATIN);
    ASSERT_EQ(latin.num_languages, 57u);
    EXPECT_STREQ(latin.languages[0], "gv");
    EXPECT_STREQ(latin.languages[56], "nb");

    script_languages_t han = get_script_languages(SCRIPT_HAN);
    ASSERT_EQ(han.num_languages, 4u);
    EXPECT_STREQ(han.languages[2], "zh");
    EXPECT_STREQ(han.languages[3], "zh");

    EXPECT_EQ(get_script_languages(SCRIPT_CYRILLIC).num_languages, 15u);
    EXPECT_EQ(get_script_languages(SCRIPT_ARABIC).num_languages, 14u);
    script_languages_t deva = get_script_languages(SCRIPT_DEVANAGARI);
    ASSERT_EQ(deva.num_languages, 2u);
    EXPECT_STREQ(deva.languages[0], "ne");
}

TEST(ScriptLanguages, OutOfRangeIsEmpty) {
    // NUM_SCRIPTS is the first index past the table and -1 lies before it, so both bounds are
    // tested.
    for (int bad : {static_cast<int>(NUM_SCRIPTS), 1000, -1}) {
        script_languages_t l = get_script_languages(static_cast<script_t>(bad));
        EXPECT_EQ(l.num_languages, 0u);
        for (const char *s : l.languages) EXPECT_EQ(s, nullptr);
    }
}

TEST(ScriptLanguages, TableShape) {
    size_t total = 0, non_empty = 0;
    for (int s = 0; s < NUM_SCRIPTS; s++) {
        const script_languages_t &l = script_languages[s];
        ASSERT_LE(l.num_languages, static_cast<size_t>(MAX_SCRIPT_LANGUAGES));
        for (size_t i = 0; i < MAX_SCRIPT_LANGUAGES; i++) {
            // Used slots are packed at the front and the rest are null, so a null never appears
            // below num_languages.
            if (i < l.num_languages) {
                ASSERT_NE(l.languages[i], nullptr);
                EXPECT_LE(std::strlen(l.languages[i]), 3u);
            } else {
                EXPECT_EQ(l.languages[i], nullptr);
            }
        }
        total += l.num_languages;
        non_empty += l.num_languages > 0;
    }
    EXPECT_EQ(non_empty, 34u);
    // The first five terms are the Latin, Cyrillic, Arabic, Devanagari and Han lists, 92 entries
    // in all. The other 29 non-empty scripts share 30, so one has two languages and 28 have one.
    EXPECT_EQ(total, 57u + 15u + 14u + 2u + 4u + 2u + 28u);
}

// The text is a std::string so that it can hold a NUL byte; run is a length in bytes, not
// characters.
struct RunCase {
    const char *name;
    std::string text;
    size_t len;  // 0 means the whole text
    script_t script;
    size_t run;
    bool ascii;
};

TEST(StringScript, Runs) {
    // Common characters before a change of script go to the next run: "abc мир" gives 3. At a
    // malformed byte they stay: "ab м" cut to 4 bytes gives 3, space included. Literals such as
    // "\xcd\xb8" "ab" are split because a hex escape would swallow the hex digits after it.
    const RunCase cases[] = {
        {"latin then cyrillic", "abc мир", 0, SCRIPT_LATIN, 3, true},
        {"cyrillic then latin", "мир abc", 0, SCRIPT_CYRILLIC, 6, false},
        {"leading digits join", "123 abc", 0, SCRIPT_LATIN, 7, true},
        {"only common", "123 ", 0, SCRIPT_COMMON, 4, true},
        {"empty", "", 0, SCRIPT_UNKNOWN, 0, true},
        {"han then latin", "東京 Tokyo", 0, SCRIPT_HAN, 6, false},
        {"commons between runs", "abc 1, 2 мир", 0, SCRIPT_LATIN, 3, true},
        {"inherited first", "\xcc\x81 ", 0, SCRIPT_INHERITED, 3, false},
        {"common first then inherited", " \xcc\x81", 0, SCRIPT_COMMON, 3, false},
        {"combining mark inside latin", "e\xcc\x81t\xc3\xa9", 0, SCRIPT_LATIN, 6, false},
        {"ascii cleared by given-back common", "abc\xc2\xa0мир", 0, SCRIPT_LATIN, 3, false},
        {"unknown absorbed at start", "\xcd\xb8" "ab", 0, SCRIPT_LATIN, 4, false},
        {"unknown only", "\xcd\xb8", 0, SCRIPT_UNKNOWN, 2, false},
        {"unknown after common keeps common", "1\xcd\xb8", 0, SCRIPT_COMMON, 3, false},
        {"unknown ends a real run", "ab\xcd\xb8", 0, SCRIPT_LATIN, 2, true},
        {"unknown then common after real run", "ab \xcd\xb8", 0, SCRIPT_LATIN, 2, true},
        {"katakana prolonged mark is common", "カー", 0, SCRIPT_KATAKANA, 6, false},
        {"han with hiragana", "東京は", 0, SCRIPT_HAN, 6, false},
        {"whole string one script", "Straße", 0, SCRIPT_LATIN, 7, false},
        {"four byte script", "\xf0\x9e\xa0\x80\xf0\x9e\xa0\x81", 0, SCRIPT_MENDE_KIKAKUI, 8, false},
        {"len limits the run", "abcdef", 3, SCRIPT_LATIN, 3, true},
        {"len inside a character", "ab м", 4, SCRIPT_LATIN, 3, true},
        {"stops at NUL", std::string("ab\0cd", 5), 5, SCRIPT_LATIN, 2, true},
        {"stops at malformed byte", "ab\xff" "cd", 0, SCRIPT_LATIN, 2, true},
        {"stops at truncated sequence", "ab\xe6\x9d", 0, SCRIPT_LATIN, 2, true},
        {"stops at overlong encoding", "a\xc0\x80", 0, SCRIPT_LATIN, 1, true},
        {"stops at encoded surrogate", "a\xed\xa0\x80", 0, SCRIPT_LATIN, 1, true},
        {"stops above U+10FFFF", "a\xf4\x90\x80\x80", 0, SCRIPT_LATIN, 1, true},
        {"malformed first byte", "\x80" "abc", 0, SCRIPT_UNKNOWN, 0, true},
    };
    for (const auto &c : cases) {
        std::string buf = c.text;
        const size_t len = c.len ? c.len : buf.size();
        string_script_t r = get_string_script(buf.data(), len);
        EXPECT_EQ(r.script, c.script) << c.name;
        EXPECT_EQ(r.len, c.run) << c.name;
        EXPECT_EQ(r.ascii, c.ascii) << c.name;
    }
}

TEST(StringScript, NullIsEmpty) {
    string_script_t r = get_string_script(nullptr, 10);
    EXPECT_EQ(r.script, SCRIPT_UNKNOWN);
    EXPECT_EQ(r.len, 0u);
    EXPECT_TRUE(r.ascii);
}

// Consecutive runs tile the text and never report a length of 0 on valid input.
TEST(StringScript, RunsTileMixedText) {
    std::string text = "Rue 12 мира, 東京 Tokyo 3-5 καλη αθηνα שלום عربي 서울 ";
    size_t pos = 0;
    std::vector<script_t> seen;
    while (pos < text.size()) {
        string_script_t r = get_string_script(text.data() + pos, text.size() - pos);
        // Also keeps the loop finite, since a run of 0 would leave pos where it is.
        ASSERT_GT(r.len, 0u);
        seen.push_back(r.script);
        pos += r.len;
    }
    EXPECT_EQ(pos, text.size());
    // Spaces, digits and punctuation add no runs of their own: " 12 " joins the Cyrillic word
    // after it, the space inside the Greek phrase stays in one run, and the final space stays with
    // Hangul.
    const std::vector<script_t> want = {SCRIPT_LATIN,  SCRIPT_CYRILLIC, SCRIPT_HAN,
                                        SCRIPT_LATIN,  SCRIPT_GREEK,    SCRIPT_HEBREW,
                                        SCRIPT_ARABIC, SCRIPT_HANGUL};
    EXPECT_EQ(seen, want);
}

// The run detection written step by step, as plainly as possible.
string_script_t reference_string_script(const char *str, size_t len) {
    string_script_t r = {SCRIPT_UNKNOWN, 0, true};
    if (len == 0) return r;
    const auto *p = reinterpret_cast<const uint8_t *>(str);
    auto common = [](script_t s) { return s == SCRIPT_COMMON || s == SCRIPT_INHERITED; };
    script_t last = SCRIPT_UNKNOWN;
    size_t run = 0;
    bool ascii = true;
    while (run < len) {
        utf8proc_int32_t cp;
        const ssize_t n = utf8proc_iterate(p + run, static_cast<ssize_t>(len - run), &cp);
        // Malformed or truncated input and NUL end the run without being counted. Common
        // characters already taken are not given back here.
        if (n <= 0 || cp == 0) break;
        const script_t s = get_char_script(static_cast<uint32_t>(cp));
        if (common(s)) {
            // Common or inherited is only a provisional answer, set by the first such character. A
            // later one doesn't replace it, so a space followed by U+0301 stays SCRIPT_COMMON.
            if (last == SCRIPT_UNKNOWN) last = s;
        } else if (s == last || last == SCRIPT_UNKNOWN || common(last)) {
            // A real script takes over from a provisional one, but an unknown character is only
            // absorbed: "1" followed by U+0378 stays common with length 3.
            if (s != SCRIPT_UNKNOWN) last = s;
        } else {
            // A different script follows, so step back over trailing common characters. In "abc 1,
            // 2 мир" run is 9 here and drops to 3. It can't reach 0, as a character of the real
            // script in last stops it.
            while (run > 0) {
                int32_t prev;
                const ssize_t back = utf8proc_iterate_reversed(p, static_cast<ssize_t>(run), &prev);
                if (back <= 0 || prev <= 0 || !common(get_char_script(static_cast<uint32_t>(prev)))) break;
                run -= static_cast<size_t>(back);
            }
            break;
        }
        run += static_cast<size_t>(n);
        // The character that ends a run never gets here, but one given back later has already
        // cleared the flag: "abc", U+00A0, "мир" gives length 3 and ascii false.
        if (cp > 0x7F) ascii = false;
    }
    r.script = last;
    r.len = run;
    r.ascii = ascii;
    return r;
}

TEST(StringScript, MatchesReferenceOnRandomText) {
    const char *pieces[] = {
        "a", "Zz", "rue", " ", ", ", "12", "-", ".", "\xc3\xa9", "\xcc\x81", "\xc2\xa0",
        "\xd0\xbc\xd0\xb8\xd1\x80", "\xce\xb1", "\xd7\xa9", "\xd8\xb9", "\xe6\x9d\xb1",
        "\xe3\x83\xbc", "\xe3\x81\xaf", "\xea\xb0\x80", "\xe0\xa4\x95", "\xcd\xb8",
        "\xf0\x9e\xa0\x80", "\xf0\x9f\x98\x80", "\xe2\x80\x8d", "\xe3\x80\x85",
        "\xff", "\x80", "\xe6\x9d", "\xed\xa0\x80", "\xc0\xaf", "" /* stands for a NUL byte */,
    };
    const size_t num_pieces = sizeof pieces / sizeof pieces[0];
    // The fixed seed makes each round repeatable, so the round number in a failure identifies the
    // text.
    std::mt19937 rng(99);
    for (int round = 0; round < 20000; round++) {
        std::string text;
        const size_t count = rng() % 40;
        for (size_t k = 0; k < count; k++) {
            // The last six pieces must remain the malformed ones and the NUL, since the test below
            // picks them by position and keeps about one in eight. Neighbours can still combine:
            // "\xe6\x9d" followed by "\x80" forms a valid character.
            const size_t which = rng() % num_pieces;
            // Rare malformed pieces, so most strings have long valid runs.
            if (which >= num_pieces - 6 && rng() % 8 != 0) continue;
            // Appending the empty piece would add nothing, so the NUL byte is pushed explicitly.
            if (which == num_pieces - 1) text.push_back('\0');
            else text += pieces[which];
        }
        // About a quarter of the texts are cut at a random byte, possibly inside a character or at
        // 0.
        const size_t len = text.empty() ? 0 : (rng() % 4 == 0 ? rng() % (text.size() + 1) : text.size());
        std::vector<char> buf(text.begin(), text.end());
        // The extra NUL lies outside len and gives even an empty text a non-null pointer. After a
        // cut, the bytes past len are ordinary text, so reading too far can change the result.
        buf.push_back('\0');
        const string_script_t want = reference_string_script(buf.data(), len);
        const string_script_t got = get_string_script(buf.data(), len);
        ASSERT_EQ(got.script, want.script) << round;
        ASSERT_EQ(got.len, want.len) << round;
        ASSERT_EQ(got.ascii, want.ascii) << round;
    }
}

}  // namespace
