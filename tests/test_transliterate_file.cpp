// The table file: round trips, the reader's checks on hostile files, and the
// registry and life cycle around them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corrupt_files.h"
#include "file_utils.h"
#include "test_transliterate_support.h"
#include "trie_search.h"

using tl::Element;
using tl::Rule;
using tl::Step;

namespace {

// ---- hand-made files ---------------------------------------------------------

struct Image {
    // Bytes of the file under construction. A std::string holds zero bytes like others, so size()
    // remains the true length even though most numbers are full of them.
    std::string b;
    void u8(uint8_t v) { b.push_back(static_cast<char>(v)); }
    // Writes the highest byte first, whatever the host's byte order: i runs from 3 down to 0, so
    // 0xAAAA5E75 goes out as AA AA 5E 75. The reader expects this order, and u64 does the same
    // with eight bytes.
    void u32(uint32_t v) {
        for (int i = 3; i >= 0; i--) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void u64(uint64_t v) {
        for (int i = 7; i >= 0; i--) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void bytes(const std::string &s) { b += s; }
    // The length written counts the closing NUL: "nfc" becomes a 64-bit 4, then the three letters
    // and a zero byte. Language codes use another form, a length without NUL and no NUL after the
    // text, so build() does not use this for them.
    void name(const std::string &s) {
        u64(s.size() + 1);
        bytes(s);
        u8(0);
    }
};

// Captures what a FILE-based writer produces by letting it write to a temporary file and reading
// that back. The size is taken from the position after the write, so the writer must leave the
// stream at the end of its output. The expectations here do not stop the helper; a failed one is
// recorded and the test goes on.
std::string stream_bytes(const std::function<bool(FILE *)> &writer) {
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(writer(f));
    long size = ftell(f);
    rewind(f);
    std::string out(static_cast<size_t>(size), '\0');
    EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    fclose(f);
    return out;
}

// A trie block whose keys carry the given data values.
std::string trie_block(const std::vector<std::pair<std::string, uint32_t>> &keys) {
    // The data value of each key is the index of the replacement record it leads to. The block
    // comes from the library's own trie_write, so these files vary everything around the trie but
    // not its inner layout.
    trie_t *trie = trie_new();
    for (const auto &[k, v] : keys) EXPECT_TRUE(trie_add(trie, k.c_str(), v));
    std::string out = stream_bytes([&](FILE *f) { return trie_write(trie, f); });
    trie_destroy(trie);
    return out;
}

// A table file in parts, with defaults that form a small valid file: transliterator "t" has one
// ruleset step "rules", in which "a" becomes "x". A test changes the part it cares about and calls
// build(), which writes the parts as they stand, without checking that indexes and counts agree.
// That is how a file with exactly one contradiction is made.
struct FileLayout {
    struct Trans {
        std::string name;
        uint32_t steps_index, steps_length;
    };
    struct Lang {
        uint32_t script;
        std::string language;
    };
    struct Repl {
        uint32_t string_index, revisit_index;
        std::vector<std::pair<uint64_t, uint64_t>> groups;
    };
    // Start and length of a run in the steps list below, here the single step 0. A longer steps
    // list does not extend the run by itself.
    std::vector<Trans> trans = {{"t", 0, 1}};
    std::vector<Lang> langs = {{SCRIPT_LATIN, "en"}};
    int64_t names_count = -1;  // -1: the real count
    bool names_without_nul = false;
    std::vector<std::pair<uint32_t, std::string>> steps = {{STEP_RULESET, "rules"}};
    // Record 0 uses string 1 ("x"), revisit string 0 (the empty one) and no capture groups. Each
    // pair in groups is a start and a length, in that order.
    std::vector<Repl> repls = {{1, 0, {}}};
    std::vector<uint32_t> string_offsets = {0, 1};
    // The explicit length is needed because the text begins with a NUL; without it the string
    // would be empty. Offset 0 finds the empty string, offset 1 finds "x", and each string ends at
    // its own NUL.
    std::string strings = std::string("\0x\0", 3);
    std::vector<uint32_t> revisit_offsets = {0};
    std::string revisits = std::string("\0", 1);
    // A key joins transliterator, step name and text to match with bars; its value selects an
    // entry of repls. If a test shortens repls, this value has to stay below the new count for the
    // file to load.
    std::vector<std::pair<std::string, uint32_t>> keys = {{"t|rules|a", 0}};
    std::string after_trie;  // the set list, when there is one

    // Writes the sections in the order the reader consumes them: signature, transliterators,
    // languages, names, steps, replacements, strings, revisit strings, trie, then any set list.
    // There are no section tags, so a wrong count or a field out of place shifts the meaning of
    // all that follows.
    std::string build() const {
        Image im;
        im.u32(0xAAAAAAAA);
        im.u64(trans.size());
        // Gathered while the transliterators are written, because the names block comes later in
        // the file and repeats the same names, each with its NUL.
        std::string names;
        for (const Trans &t : trans) {
            im.name(t.name);
            im.u8(0);
            im.u32(t.steps_index);
            im.u32(t.steps_length);
            names += t.name + std::string(1, '\0');
        }
        // The block loses its last byte before its size is written, so size and content still
        // agree and the missing NUL is the only thing wrong with the file.
        if (names_without_nul && !names.empty()) names.pop_back();
        im.u64(langs.size());
        for (const Lang &l : langs) {
            im.u32(l.script);
            im.u64(l.language.size());
            im.bytes(l.language);
            // Each language gets the same run of transliterators: index 0, count 1. Tests that
            // look up a language in a hand-made file rely on these two numbers.
            im.u64(0);
            im.u64(1);
        }
        // Only the count can be overridden. The block size that follows is still the real one, so
        // the two can be made to contradict each other.
        im.u64(names_count < 0 ? trans.size() : static_cast<uint64_t>(names_count));
        im.u64(names.size());
        im.bytes(names);
        im.u64(steps.size());
        for (const auto &[type, name] : steps) {
            im.u32(type);
            im.name(name);
        }
        im.u64(repls.size());
        for (const Repl &r : repls) {
            im.u32(r.string_index);
            im.u32(r.revisit_index);
            im.u64(r.groups.size());
            for (const auto &[s, l] : r.groups) {
                im.u64(s);
                im.u64(l);
            }
        }
        im.u64(string_offsets.size());
        for (uint32_t o : string_offsets) im.u32(o);
        im.u64(strings.size());
        im.bytes(strings);
        im.u64(revisit_offsets.size());
        for (uint32_t o : revisit_offsets) im.u32(o);
        im.u64(revisits.size());
        im.bytes(revisits);
        im.bytes(trie_block(keys));
        im.bytes(after_trie);
        return im.b;
    }
};

// The installed table is global to the process, and a read adds to a table that is already there.
// Tearing down on both sides gives each test an empty start, even when a fatal assertion left the
// previous one early.
class TableFileTest : public ::testing::Test {
protected:
    void SetUp() override { transliteration_module_teardown(); }
    void TearDown() override { transliteration_module_teardown(); }
};

// Shows that the default layout loads and works. The refusal tests depend on this: with a valid
// starting point, a refusal can be put down to the one thing they changed.
TEST_F(TableFileTest, HandMadeFileIsReadAndUsable) {
    FileLayout layout;
    ASSERT_TRUE(read_bytes(layout.build()));
    // Only the middle letter has a key: it leads to record 0, whose string index 1 is "x". The two
    // b's have no rule and pass through.
    EXPECT_EQ(run("t", "bab"), "bxb");
    transliterator_index_t idx = get_transliterator_index_for_script_language(SCRIPT_LATIN, const_cast<char *>("en"));
    EXPECT_EQ(idx.transliterator_index, 0u);
    EXPECT_EQ(idx.num_transliterators, 1u);
}

TEST_F(TableFileTest, ReplacementGroupsReadBack) {
    FileLayout layout;
    // The first record has no groups and must read back as a null list with count 0, not as an
    // allocated empty array. The second has distinct numbers in all but one field, so swapped
    // starts and lengths would show.
    layout.repls = {{1, 0, {}}, {1, 0, {{0, 1}, {2, 3}}}};
    ASSERT_TRUE(read_bytes(layout.build()));
    transliteration_table_t *table = get_transliteration_table();
    ASSERT_EQ(table->replacements->n, 2u);
    EXPECT_EQ(table->replacements->a[0]->groups, nullptr);
    EXPECT_EQ(table->replacements->a[0]->num_groups, 0u);
    group_capture_array *g = table->replacements->a[1]->groups;
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(table->replacements->a[1]->num_groups, 2u);
    EXPECT_EQ(g->a[0].start, 0u);
    EXPECT_EQ(g->a[0].len, 1u);
    EXPECT_EQ(g->a[1].start, 2u);
    EXPECT_EQ(g->a[1].len, 3u);
}

// Records of one read that are equal, or have equal capture lists, may share
// memory; every record must still read back its own fields and list, also
// among many distinct lists (more than the reader remembers, so remembered
// ones get displaced).
TEST_F(TableFileTest, CaptureListsReadBackPerRecord) {
    using Groups = std::vector<std::pair<uint64_t, uint64_t>>;
    // Besides plain repeats, these lists include a prefix of another, the same pairs in reverse
    // order, and an empty one, so a comparison that looks only at the first pair, the length or
    // the set of pairs would mix records up.
    std::vector<Groups> lists = {{{0, 1}, {2, 3}}, {{0, 1}, {2, 3}}, {{0, 1}}, {}, {{0, 1}, {2, 3}, {4, 1}},
                                 {{0, 1}, {2, 3}}, {{2, 3}, {0, 1}}, {{0, 1}}};
    // 700 one-pair lists that differ in their start, for example {5, 3} for i = 5, as 1 + 5 % 3 is
    // 3. The next loop repeats every seventh of them, 100 in all, long after its first appearance,
    // when a bounded memory of lists may have dropped it.
    for (uint64_t i = 0; i < 700; i++) lists.push_back({{i, 1 + i % 3}});
    for (uint64_t i = 0; i < 700; i += 7) lists.push_back({{i, 1 + i % 3}});
    FileLayout layout;
    layout.repls.clear();
    // Equal lists under both string indexes, so equal lists alone do not make equal records.
    auto string_of = [](size_t i) { return static_cast<uint32_t>(i % 3 == 0 ? 0 : 1); };
    // Records 0 and 1 have equal lists but string indexes 0 and 1. A reader that shared whole
    // records on equal lists alone would return the wrong string for one of them.
    for (size_t i = 0; i < lists.size(); i++) layout.repls.push_back({string_of(i), 0, lists[i]});
    ASSERT_TRUE(read_bytes(layout.build()));
    transliteration_table_t *table = get_transliteration_table();
    ASSERT_EQ(table->replacements->n, lists.size());
    for (size_t i = 0; i < lists.size(); i++) {
        const transliteration_replacement_t *r = table->replacements->a[i];
        Groups got;
        for (size_t k = 0; k < r->num_groups; k++) got.emplace_back(r->groups->a[k].start, r->groups->a[k].len);
        // Fatal, so one misplaced list stops the test at the first wrong record instead of
        // reporting hundreds that follow from it.
        ASSERT_EQ(got, lists[i]) << "record " << i;
        ASSERT_EQ(r->string_index, string_of(i)) << "record " << i;
        EXPECT_EQ(r->revisit_index, 0u);
        if (lists[i].empty()) {
            EXPECT_EQ(r->groups, nullptr);
        }
        if (r->groups != nullptr) {
            EXPECT_EQ(r->groups->n, r->num_groups);
        }
    }
}

TEST_F(TableFileTest, HostileFilesAreRefused) {
    // Each mutation breaks a single rule of the valid default layout. Most sit right at the limit:
    // steps_length 2 with one step, string_index 2 with strings 0 and 1, string offset 3 in a
    // block of 3 bytes. The wrapping case adds length 1 to 0xFFFFFFFF, which gives 0 in 32 bits
    // and would pass a check made on that sum.
    struct Case {
        const char *what;
        std::function<void(FileLayout &)> mutate;
    } cases[] = {
        {"language code of 4 bytes", [](FileLayout &s) { s.langs.push_back({SCRIPT_LATIN, "engl"}); }},
        {"script outside the enumeration", [](FileLayout &s) { s.langs.push_back({NUM_SCRIPTS, "en"}); }},
        {"name count differs from the names block", [](FileLayout &s) { s.names_count = 2; }},
        {"steps beyond the step list", [](FileLayout &s) { s.trans[0].steps_length = 2; }},
        {"steps index wraps", [](FileLayout &s) { s.trans[0].steps_index = 0xFFFFFFFF; }},
        {"unknown step type", [](FileLayout &s) { s.steps[0].first = 7; }},
        {"replacement string beyond the list", [](FileLayout &s) { s.repls[0].string_index = 2; }},
        {"revisit string beyond the list", [](FileLayout &s) { s.repls[0].revisit_index = 1; }},
        {"group of no characters", [](FileLayout &s) { s.repls[0].groups = {{0, 0}}; }},
        {"string offset outside its block", [](FileLayout &s) { s.string_offsets[1] = 3; }},
        {"string block without its last NUL", [](FileLayout &s) { s.strings = std::string("\0xy", 3); }},
        {"revisit offset outside its block", [](FileLayout &s) { s.revisit_offsets = {0, 9}; }},
        {"trie data beyond the replacements", [](FileLayout &s) { s.keys = {{"t|rules|a", 1}}; }},
        {"names block without its last NUL", [](FileLayout &s) { s.names_without_nul = true; }},
    };
    for (const Case &c : cases) {
        // A fresh layout for each case, so that mutations do not pile up and an earlier one cannot
        // be the cause of a later refusal.
        FileLayout layout;
        c.mutate(layout);
        std::string bytes = layout.build();
        // Keeps the reader's messages out of the test output. Each capture must be closed by
        // GetCapturedStderr before the next begins, since the framework permits one at a time.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read_bytes(bytes)) << c.what;
        testing::internal::GetCapturedStderr();
        // A refusal must also leave no half-filled table installed. It would answer lookups, and
        // the next read would add to it.
        EXPECT_EQ(get_transliteration_table(), nullptr) << c.what;
    }
}

TEST_F(TableFileTest, HugeCountsDoNotAllocate) {
    Image im;
    im.u32(0xAAAAAAAA);
    im.u64(1);
    // The file ends right after this length, so 2^60 bytes are promised and none are there. The
    // reader has to fail on the count without first trying to reserve that much memory.
    im.u64(uint64_t(1) << 60);  // name_len
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_bytes(im.b));
    testing::internal::GetCapturedStderr();
    Image steps;
    steps.u32(0xAAAAAAAA);
    // Four zeros stand for no transliterators, no languages, no names and an empty names block.
    // They bring the reader to the step count, where 2^58 entries would need 2^61 bytes for 8-byte
    // pointers alone.
    steps.u64(0);
    steps.u64(0);
    steps.u64(0);
    steps.u64(0);
    steps.u64(uint64_t(1) << 58);  // num_steps
    EXPECT_FALSE(read_bytes(steps.b));
    EXPECT_EQ(get_transliteration_table(), nullptr);
}

TEST_F(TableFileTest, RecordReadersStopAtTheirRecord) {
    // Three different records back to back with text behind them. A reader that takes one byte too
    // many or too few spoils the next record or the final text, so the order of the reads below
    // must match the order written here.
    Image im;
    im.name("latin-ascii");
    im.u8(1);
    im.u32(7);
    im.u32(2);
    im.u32(STEP_TRANSFORM);
    im.name("nfc");
    im.u32(3);
    im.u32(0);
    // Two groups follow: start 0 with length 1, then start 1 with length 2. The second is the one
    // checked, as it is reached only if the first was read at its full width of 16 bytes.
    im.u64(2);
    im.u64(0);
    im.u64(1);
    im.u64(1);
    im.u64(2);
    im.bytes("tail");
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite(im.b.data(), 1, im.b.size(), f);
    rewind(f);
    transliterator_t *t = transliterator_read(f);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "latin-ascii");
    EXPECT_EQ(t->internal, 1);
    EXPECT_EQ(t->steps_index, 7u);
    EXPECT_EQ(t->steps_length, 2u);
    transliterator_destroy(t);
    transliteration_step_t *st = transliteration_step_read(f);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->type, STEP_TRANSFORM);
    EXPECT_STREQ(st->name, "nfc");
    transliteration_step_destroy(st);
    transliteration_replacement_t *r = transliteration_replacement_read(f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->string_index, 3u);
    ASSERT_EQ(r->num_groups, 2u);
    EXPECT_EQ(r->groups->a[1].start, 1u);
    EXPECT_EQ(r->groups->a[1].len, 2u);
    transliteration_replacement_destroy(r);
    // One byte more than is read, and zeroed, so the four letters are terminated for the string
    // comparison.
    char rest[5] = {0};
    EXPECT_EQ(fread(rest, 1, 4, f), 4u);
    EXPECT_STREQ(rest, "tail");
    EXPECT_EQ(transliteration_step_read(f), nullptr);  // at the end
    fclose(f);
}

TEST_F(TableFileTest, BadSignatureCreatesNothing) {
    FileLayout layout;
    std::string bytes = layout.build();
    // The signature is stored high byte first, so this changes its lowest byte and gives
    // 0xAAAAAAAB. A reader comparing only the first three bytes would accept it.
    bytes[3] = '\xAB';
    EXPECT_FALSE(read_bytes(bytes));
    EXPECT_EQ(get_transliteration_table(), nullptr);
    EXPECT_FALSE(transliteration_table_read(nullptr));
}

TEST_F(TableFileTest, TruncatedFilesAreRefused) {
    std::string bytes = FileLayout().build();
    testing::internal::CaptureStderr();
    // Tries each proper prefix, from the empty file to one byte short, so the cut falls at and
    // inside every field in turn. The default file ends with the trie, so the last cuts test that
    // the trie reader notices a missing tail too.
    for (size_t len = 0; len < bytes.size(); len++) {
        EXPECT_FALSE(read_bytes(bytes.substr(0, len))) << len;
        ASSERT_EQ(get_transliteration_table(), nullptr) << len;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("trans was NULL"), std::string::npos);
}

// The set list after the trie: signature, count, then per set its ranges.
std::string set_list(const std::vector<std::vector<uint32_t>> &sets, uint32_t signature = 0xAAAA5E75u) {
    // Each inner vector is a flat run of first and last characters, so {'0', '9', 0x4E00, 0x9FFF}
    // is written with a range count of 2 and then four numbers. An odd number of values would not
    // fit this form.
    Image im;
    im.u32(signature);
    im.u32(static_cast<uint32_t>(sets.size()));
    for (const auto &flat : sets) {
        im.u32(static_cast<uint32_t>(flat.size() / 2));
        for (uint32_t v : flat) im.u32(v);
    }
    return im.b;
}

TEST_F(TableFileTest, SetListsAreCheckedAsTheRegistryChecksThem) {
    // "t|rules|a" before one character of set 0: the key's index bytes follow KEY_CHAR_SET.
    const std::string set0 = std::string("t|rules|a") + KEY_BEFORE_CONTEXT + KEY_CHAR_SET + "\x80\x80";
    // The last byte is 0x80 + 9, which names set 9. The lists below hold one set at most when they
    // load, so this key refers to nothing; the file must load all the same.
    const std::string set9 = std::string("t|rules|a") + KEY_BEFORE_CONTEXT + KEY_CHAR_SET + "\x80\x89";
    struct Case {
        const char *what;
        std::string after_trie;
        bool loads;
    };
    // Two ranges far apart, one with one-byte characters and one with three-byte characters in
    // UTF-8, so matching is tried on both lengths.
    std::string good = set_list({{'0', '9', 0x4E00, 0x9FFF}});
    // Ranges must rise and leave a gap: ':' comes directly after '9', so 0-9 and :-z should have
    // been a single range and are refused. 0x110000 is one past the last code point. The case with
    // the large count replaces bytes 4 to 7, the number of sets, with 2 while only one set
    // follows.
    std::vector<Case> cases = {
        {"no set list", "", true},
        {"a sound list", good, true},
        {"an empty set", set_list({{}}), true},
        {"wrong signature", set_list({{'0', '9'}}, 0xAAAA5E76u), false},
        {"descending range", set_list({{'9', '0'}}), false},
        {"overlapping ranges", set_list({{'0', '9', '5', 'z'}}), false},
        {"touching ranges", set_list({{'0', '9', ':', 'z'}}), false},
        {"past the code space", set_list({{'0', 0x110000}}), false},
        {"more sets than keys can name", [] {
             Image im;
             im.u32(0xAAAA5E75u);
             im.u32(4097);
             for (int i = 0; i < 4097; i++) im.u32(0);
             return im.b;
         }(), false},
        {"a count larger than what follows", good.substr(0, 4) + std::string("\0\0\0\2", 4) + good.substr(8), false},
        {"truncated", good.substr(0, good.size() - 1), false},
        {"bytes after the list", good + "x", false},
    };
    for (const Case &c : cases) {
        FileLayout layout;
        // Both keys lead to replacement 0, whose string is "x". They replace the default key, so a
        // bare "a" has no rule and changes only after a character of the set.
        layout.keys = {{set0, 0}, {set9, 0}};
        layout.after_trie = c.after_trie;
        EXPECT_EQ(read_bytes(layout.build()), c.loads) << c.what;
        if (c.loads) {
            // Set 9 is past the list: its key matches nothing.
            EXPECT_EQ(run("t", "5a"), c.after_trie == good ? "5x" : "5a") << c.what;
            // The character is U+4E00, the first of the second range. The literal is split before
            // the letter because a hex escape takes in all hex digits after it, and "a" is one.
            EXPECT_EQ(run("t", "\xE4\xB8\x80" "a"), c.after_trie == good ? "\xE4\xB8\x80" "x" : "\xE4\xB8\x80" "a") << c.what;
            EXPECT_EQ(run("t", "ba"), "ba") << c.what;
        } else {
            EXPECT_EQ(get_transliteration_table(), nullptr) << c.what;
        }
        // The cases that load leave a table installed, and the next read would add its records to
        // that one instead of starting afresh.
        transliteration_module_teardown();
    }
}

// ---- round trip through the builder --------------------------------------------

void build_sample(tl::TableBuilder &b) {
    // The groups are start and length within the match: group 1 is "a", group 2 is "b", so writing
    // group 2 before group 1 turns "ab" into "ba".
    Rule swap = lit_rule("ab", tl::group_reference(2) + tl::group_reference(1));
    swap.groups = {{0, 1}, {1, 1}};
    Rule rev = lit_rule("q", "k");
    rev.revisit = "u";
    Rule ctx = lit_rule("c", "s");
    ctx.after = {Element::set({"e", "i", "y"})};
    Rule pre = lit_rule("x", "ks");
    pre.before = {Element::set({"a", "e", "i", "o", "u"})};
    // There are two rules for "c": one wants e, i or y after it and gives "s", the other has no
    // condition and gives "k". The k produced in this step is then seen by the ruleset "second",
    // which makes it "K".
    std::vector<Rule> rules = {swap,
                               rev,
                               ctx,
                               pre,
                               lit_rule("c", "k"),
                               lit_rule("u", "oo"),
                               lit_rule("ß", "ss"),
                               lit_rule("sch", "sh"),
                               seq_rule(concat({tl::literals("o"), {Element::lit("o", true)}}), "u"),
                               seq_rule(concat({tl::literals("p"), {Element::set({"h", ""})}}), "f")};
    // A fatal assertion leaves only the function it stands in, so a failure here returns to the
    // calling test, which carries on with an incomplete table. The helper has to return void for
    // these macros to compile.
    ASSERT_TRUE(b.add_transliterator("sample", {Step::normalize("NFC"), Step::ruleset("main", rules),
                                                Step::ruleset("second", {lit_rule("k", "K")})}))
        << b.error();
    // Refers to "sample" by name, so that one is added first. Running "wrapper" therefore covers a
    // transform step, both rulesets and two normalizations.
    ASSERT_TRUE(b.add_transliterator("wrapper", {Step::transform("sample"), Step::normalize("NFD")}, true));
    // The last two arguments are first index and count in the list of transliterators, in the
    // order added: 0, 1 is "sample" alone, 0, 2 is both, and 1, 1 is "wrapper" alone. Swapping the
    // two add_transliterator calls would change what these runs mean.
    ASSERT_TRUE(b.add_script_language(SCRIPT_LATIN, "", 0, 1));
    ASSERT_TRUE(b.add_script_language(SCRIPT_LATIN, "de", 0, 2));
    ASSERT_TRUE(b.add_script_language(SCRIPT_CYRILLIC, "rus", 1, 1));
}

std::vector<std::string> random_texts(size_t n) {
    // Mostly letters the sample rules act on or look at as context, so short random strings hit
    // them often. The accented e appears both as one character and as e with a combining accent,
    // which gives the NFC step something to compose.
    const std::vector<std::string> alphabet = {"a", "b", "c", "e", "i", "o", "p", "h", "q", "u", "x",
                                               "s", "y", "k", " ", "ß", "é", "e\xcc\x81", "щ"};
    // With a fixed seed and plain remainders the texts are the same on every platform, because the
    // standard fixes the output of mt19937 but not that of the distributions. A failure can thus
    // be repeated.
    std::mt19937 rng(12345);
    std::vector<std::string> out;
    for (size_t i = 0; i < n; i++) {
        std::string s;
        size_t len = rng() % 24;
        for (size_t j = 0; j < len; j++) s += alphabet[rng() % alphabet.size()];
        out.push_back(s);
    }
    return out;
}

// Everything of a table that does not depend on map order, as text.
std::string snapshot(transliteration_table_t *t) {
    std::string out;
    // Steps, replacements and strings are listed by position, since other parts of the table refer
    // to them by index. A reordering changes the text even if the contents are the same.
    for (size_t i = 0; i < t->steps->n; i++) {
        out += "step " + std::to_string(t->steps->a[i]->type) + " " + t->steps->a[i]->name + "\n";
    }
    for (size_t i = 0; i < t->replacements->n; i++) {
        transliteration_replacement_t *r = t->replacements->a[i];
        out += "repl " + std::to_string(r->string_index) + " " + std::to_string(r->revisit_index) + " " +
               std::to_string(r->num_groups);
        for (size_t k = 0; k < r->num_groups; k++) {
            out += ' ';
            out += std::to_string(r->groups->a[k].start) + ":" + std::to_string(r->groups->a[k].len);
        }
        out += "\n";
    }
    for (cstring_array *list : {t->replacement_strings, t->revisit_strings}) {
        for (size_t i = 0; i < cstring_array_num_strings(list); i++) {
            out += "str " + std::string(cstring_array_get_string(list, static_cast<uint32_t>(i))) + "\n";
        }
    }
    // The trie goes in as its file bytes, so a comparison covers its nodes and data values and not
    // just the number of keys.
    out += stream_bytes([&](FILE *f) { return trie_write(t->trie, f); });
    return out;
}

TEST_F(TableFileTest, SaveTeardownLoadGivesIdenticalTables) {
    tl::TableBuilder b;
    ASSERT_TRUE(b.begin());
    build_sample(b);
    std::vector<std::string> texts = random_texts(300);
    std::vector<std::string> before;
    // The outputs are kept as strings before the table goes away, and are compared with those of
    // the loaded table at the end of the test.
    for (const std::string &t : texts) before.push_back(run("wrapper", t));
    EXPECT_EQ(run("sample", "ab"), "ba");
    // In "ace" the c stands before e and becomes s. The x in "xa" has a space before it and stays;
    // in "ax" it follows a vowel and becomes "ks", whose k the second ruleset raises to "K".
    EXPECT_EQ(run("sample", "ace xa ax"), "ase xa aKs");

    // Teardown frees this table, so whatever the comparison needs is copied out as numbers and
    // text beforehand. t0 must not be used after that call.
    transliteration_table_t *t0 = get_transliteration_table();
    size_t steps = t0->steps->n;
    size_t repls = t0->replacements->n;
    size_t strings = cstring_array_num_strings(t0->replacement_strings);
    size_t revisits = cstring_array_num_strings(t0->revisit_strings);
    uint32_t keys = trie_num_keys(t0->trie);
    std::string image = snapshot(t0);
    std::string path = temp_path("translit-roundtrip");
    ASSERT_TRUE(b.save(path));
    // Loading is refused while a table is installed, so the built one has to go first. It also
    // ensures that the results below come from the file alone.
    transliteration_module_teardown();
    ASSERT_TRUE(transliteration_table_load(const_cast<char *>(path.c_str())));
    std::remove(path.c_str());

    transliteration_table_t *t1 = get_transliteration_table();
    EXPECT_EQ(t1->steps->n, steps);
    EXPECT_EQ(t1->replacements->n, repls);
    EXPECT_EQ(cstring_array_num_strings(t1->replacement_strings), strings);
    EXPECT_EQ(cstring_array_num_strings(t1->revisit_strings), revisits);
    EXPECT_EQ(trie_num_keys(t1->trie), keys);
    EXPECT_EQ(snapshot(t1), image);
    EXPECT_EQ(cstring_array_num_strings(t1->transliterator_names), 2u);
    transliterator_t *w = get_transliterator(const_cast<char *>("wrapper"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->internal, 1);
    EXPECT_EQ(w->steps_length, 2u);
    // steps_index points into the one steps list that all transliterators of the table share, so
    // it still has to fit that list after loading.
    EXPECT_EQ(t1->steps->a[w->steps_index]->type, STEP_TRANSFORM);
    EXPECT_STREQ(t1->steps->a[w->steps_index]->name, "sample");

    // The last entry was never registered: "ru" must not be found through "rus", and an unknown
    // pair yields index 0 and count 0.
    struct Lang {
        script_t script;
        const char *language;
        size_t index, count;
    } langs[] = {{SCRIPT_LATIN, "", 0, 1}, {SCRIPT_LATIN, "de", 0, 2}, {SCRIPT_CYRILLIC, "rus", 1, 1},
                 {SCRIPT_CYRILLIC, "ru", 0, 0}};
    for (const Lang &l : langs) {
        transliterator_index_t idx = get_transliterator_index_for_script_language(l.script, const_cast<char *>(l.language));
        EXPECT_EQ(idx.transliterator_index, l.index) << l.language;
        EXPECT_EQ(idx.num_transliterators, l.count) << l.language;
    }
    for (size_t i = 0; i < texts.size(); i++) EXPECT_EQ(run("wrapper", texts[i]), before[i]) << texts[i];
}

TEST_F(TableFileTest, SetsSurviveSaveAndLoad) {
    tl::TableBuilder b;
    ASSERT_TRUE(b.begin());
    Rule after_han = lit_rule("n", "N");
    // Two ranges in one set. The first two texts begin with U+4E00 and U+3400, the lowest
    // characters of the second and the first range.
    after_han.before = {Element::char_set({{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}})};
    Rule after_digits = lit_rule("n", "#");
    // The context is a sequence: a digit of the set, then "e", directly before the n. So "1en"
    // becomes "1e#", while "en" has no digit and stays as it is.
    after_digits.before = {Element::char_set({{'0', '9'}}, true), Element::lit("e")};
    ASSERT_TRUE(b.add_transliterator("sets", {Step::ruleset("main", {after_han, after_digits})})) << b.error();
    const std::string texts[] = {"\xE4\xB8\x80n", "\xE3\x90\x80n", "12en", "1en", "en", "an"};
    const std::string expected[] = {"\xE4\xB8\x80N", "\xE3\x90\x80N", "12e#", "1e#", "en", "an"};
    for (size_t i = 0; i < std::size(texts); i++) EXPECT_EQ(run("sets", texts[i]), expected[i]) << texts[i];
    std::string path = temp_path("translit-sets");
    ASSERT_TRUE(b.save(path));
    transliteration_module_teardown();
    ASSERT_TRUE(transliteration_table_load(const_cast<char *>(path.c_str())));
    std::remove(path.c_str());
    // One set per rule. The count is checked apart from the outputs, as it is what the file's set
    // list has to restore.
    EXPECT_EQ(transliteration_table_num_char_sets(), 2u);
    for (size_t i = 0; i < std::size(texts); i++) EXPECT_EQ(run("sets", texts[i]), expected[i]) << texts[i];
}

// Records read from a file sit in blocks shared with their captures, records
// made one by one are separate heap records; a table holding both (files read
// into a built table, a record added after a read) frees each exactly once,
// also when a later read fails half-way (the sanitizer and memcheck runs
// check the frees).
TEST_F(TableFileTest, ReadRecordsMixWithBuiltOnes) {
    tl::TableBuilder b;
    ASSERT_TRUE(b.begin());
    build_sample(b);
    // The pointer stays valid through the reads below because they add to this installed table
    // rather than replace it. It is dead after the teardown.
    transliteration_table_t *t = get_transliteration_table();
    const size_t built = t->replacements->n;
    std::vector<std::string> built_records;
    // Writes a record as string index, revisit index and then start:length pairs, such as "1/0 0:1
    // 2:3", so that records can be compared by content wherever they are stored.
    auto record_text = [](const transliteration_replacement_t *r) {
        std::string out = std::to_string(r->string_index) + "/" + std::to_string(r->revisit_index);
        for (size_t k = 0; k < r->num_groups; k++) {
            out += ' ';
            out += std::to_string(r->groups->a[k].start) + ":" + std::to_string(r->groups->a[k].len);
        }
        return out;
    };
    for (size_t i = 0; i < built; i++) built_records.push_back(record_text(t->replacements->a[i]));

    FileLayout layout;
    layout.repls = {{1, 0, {}}, {1, 0, {{0, 1}, {2, 3}}}, {0, 0, {{4, 5}}}};
    const std::string bytes = layout.build();
    ASSERT_TRUE(read_bytes(bytes));
    ASSERT_TRUE(read_bytes(bytes));
    ASSERT_EQ(get_transliteration_table(), t);
    // Three records for each of the two reads, appended behind the built ones. Built records must
    // keep their positions, because the trie refers to them by index.
    ASSERT_EQ(t->replacements->n, built + 6);
    for (size_t i = 0; i < built; i++) EXPECT_EQ(record_text(t->replacements->a[i]), built_records[i]) << i;
    for (size_t copy = 0; copy < 2; copy++) {
        // Skips the built records and, for the second copy, the three of the first read. The
        // indexes inside the records come back as the file has them, not shifted by the strings
        // already in the table.
        transliteration_replacement_t *const *read = t->replacements->a + built + 3 * copy;
        EXPECT_EQ(record_text(read[0]), "1/0");
        EXPECT_EQ(read[0]->groups, nullptr);
        EXPECT_EQ(record_text(read[1]), "1/0 0:1 2:3");
        EXPECT_EQ(record_text(read[2]), "0/0 4:5");
    }

    // The new record takes over this list, and the table takes over the record when it is pushed,
    // so the test frees neither of them.
    group_capture_array *groups = group_capture_array_new_size(1);
    ASSERT_NE(groups, nullptr);
    group_capture_array_push(groups, group_capture_t{0, 1});
    transliteration_replacement_t *added = transliteration_replacement_new(0, 0, groups);
    ASSERT_NE(added, nullptr);
    transliteration_replacement_array_push(t->replacements, added);
    transliteration_module_teardown();

    // A read that fails inside the replacement records takes the mixed table
    // down with it.
    tl::TableBuilder again;
    ASSERT_TRUE(again.begin());
    build_sample(again);
    ASSERT_TRUE(read_bytes(bytes));
    // Walks back from the end of the file to where the replacement records stop. Behind them lie
    // the trie, the strings (count 8, two offsets 8, size 8, text 3, so 27 bytes) and the revisit
    // strings (8 + 4 + 8 + 1, so 21). Changing the default layout means changing these numbers.
    size_t records_end = bytes.size() - trie_block(layout.keys).size() - (8 + 2 * 4 + 8 + 3) - (8 + 4 + 8 + 1);
    // The last record ends with group {4, 5}, two 64-bit numbers. Cutting 9 bytes removes the
    // length and one byte of the start, so the read fails when two records are complete and the
    // third is half read.
    EXPECT_FALSE(read_bytes(bytes.substr(0, records_end - 9)));
    EXPECT_EQ(get_transliteration_table(), nullptr);
}

TEST_F(TableFileTest, LoadAndSetupLifeCycle) {
    tl::TableBuilder b;
    ASSERT_TRUE(b.begin());
    build_sample(b);
    std::string path = temp_path("translit-lifecycle");
    ASSERT_TRUE(b.save(path));
    transliteration_table_t *installed = get_transliteration_table();
    // Loading over an installed table is refused and leaves it in place.
    EXPECT_FALSE(transliteration_table_load(const_cast<char *>(path.c_str())));
    EXPECT_EQ(get_transliteration_table(), installed);
    EXPECT_FALSE(transliteration_table_load(nullptr));
    transliteration_module_teardown();

    EXPECT_FALSE(transliteration_module_setup(const_cast<char *>("/nonexistent/transliteration.dat")));
    // Succeeds directly after a failed setup, so the failure must not leave anything installed.
    EXPECT_TRUE(transliteration_module_setup(const_cast<char *>(path.c_str())));
    installed = get_transliteration_table();
    EXPECT_TRUE(transliteration_module_setup(nullptr));  // installed: no file is opened
    EXPECT_EQ(get_transliteration_table(), installed);
    EXPECT_EQ(run("sample", "ab"), "ba");
    transliteration_module_teardown();
    EXPECT_EQ(get_transliteration_table(), nullptr);
    // With no table installed there is nothing to save, and the call reports failure although the
    // path itself can be written.
    EXPECT_FALSE(transliteration_table_save(const_cast<char *>(path.c_str())));
    std::remove(path.c_str());

    // Installs an empty table, so the next save fails because of its path and the one after
    // because of its null argument, not for want of a table.
    ASSERT_TRUE(transliteration_module_init());
    EXPECT_FALSE(transliteration_table_save(const_cast<char *>("/nonexistent/dir/x.dat")));
    EXPECT_FALSE(transliteration_table_save(nullptr));
    EXPECT_FALSE(transliteration_table_write(nullptr));
}

// ---- registry -------------------------------------------------------------------

TEST_F(TableFileTest, RegistryLookups) {
    EXPECT_FALSE(transliteration_table_add_transliterator(nullptr));
    EXPECT_EQ(get_transliterator(const_cast<char *>("x")), nullptr);
    transliterator_index_t none = get_transliterator_index_for_script_language(SCRIPT_LATIN, const_cast<char *>("en"));
    EXPECT_EQ(none.num_transliterators, 0u);

    ASSERT_TRUE(transliteration_module_init());
    transliteration_table_t *table = get_transliteration_table();
    // A new table already has the empty string at index 0 of both string lists. Records can use
    // index 0 for "no text" and "nothing to revisit", and the first real string gets index 1.
    EXPECT_EQ(cstring_array_num_strings(table->replacement_strings), 1u);
    EXPECT_STREQ(cstring_array_get_string(table->revisit_strings, 0), "");

    // The name is a heap copy because the transliterator owns it and frees it along with itself; a
    // literal could not be passed here. The lookup after it shows that names are compared with
    // case.
    ASSERT_TRUE(transliteration_table_add_transliterator(transliterator_new(strdup("latin-ascii"), 0, 0, 0)));
    EXPECT_EQ(get_transliterator(const_cast<char *>("Latin-ASCII")), nullptr);
    // Registering a name again succeeds, and from then on the lookup returns the later one.
    transliterator_t *second = transliterator_new(strdup("latin-ascii"), 1, 3, 0);
    ASSERT_TRUE(transliteration_table_add_transliterator(second));
    EXPECT_EQ(get_transliterator(const_cast<char *>("latin-ascii")), second);
    // Registration maps the name only; the list is the table builder's.
    EXPECT_EQ(cstring_array_num_strings(table->transliterator_names), 0u);

    script_language_t sl;
    // Clears the whole struct, so the bytes behind a short language code and any padding hold no
    // leftovers from the stack when it is used as a key.
    memset(&sl, 0, sizeof(sl));
    sl.script = SCRIPT_CYRILLIC;
    strcpy(sl.language, "rus");
    // Index 4 and count 2 are accepted although this table lists no names at all, so the registry
    // does not check that a run lies within the list.
    ASSERT_TRUE(transliteration_table_add_script_language(sl, {4, 2}));
    transliterator_index_t found3 = get_transliterator_index_for_script_language(SCRIPT_CYRILLIC, const_cast<char *>("rus"));
    EXPECT_EQ(found3.transliterator_index, 4u);
    EXPECT_EQ(found3.num_transliterators, 2u);
    // A code longer than the three letters a key can hold must find nothing. Were it cut to fit,
    // "russ" would turn into "rus" and match the entry above.
    EXPECT_EQ(get_transliterator_index_for_script_language(SCRIPT_CYRILLIC, const_cast<char *>("russ")).num_transliterators, 0u);
    EXPECT_EQ(get_transliterator_index_for_script_language(SCRIPT_CYRILLIC, nullptr).num_transliterators, 0u);
    EXPECT_EQ(get_transliterator_index_for_script_language(SCRIPT_LATIN, const_cast<char *>("rus")).num_transliterators, 0u);
}

TEST_F(TableFileTest, TablesNotInstalledCanBeFreed) {
    // Creating a table does not install it, so the module teardown would not reach this one and it
    // is freed by hand.
    transliteration_table_t *loose = transliteration_table_new();
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(get_transliteration_table(), nullptr);
    transliteration_table_free(loose);
    transliteration_table_free(nullptr);
}

// Returns copies of the names, so the result remains usable after the table has been torn down.
std::vector<std::string> names_of(const transliteration_table_t *t) {
    std::vector<std::string> out;
    for (size_t i = 0; i < cstring_array_num_strings(t->transliterator_names); i++) {
        out.push_back(cstring_array_get_string(t->transliterator_names, static_cast<uint32_t>(i)));
    }
    return out;
}

// A caller that registers transliterators and lists their names itself gets
// each name once, in memory and in the file; a file that lists a name twice
// (as earlier tables did) still loads.
TEST_F(TableFileTest, NameListHoldsWhatTheCallerListed) {
    using Names = std::vector<std::string>;
    // The same two transliterators are registered in each case and only the list of names varies:
    // once each, twice each, or not at all.
    struct Case {
        Names listed;
    } cases[] = {{{"first", "second"}}, {{"first", "first", "second", "second"}}, {{}}};
    for (const Case &c : cases) {
        ASSERT_TRUE(transliteration_module_init());
        transliteration_table_t *table = get_transliteration_table();
        for (const char *name : {"first", "second"}) {
            ASSERT_TRUE(transliteration_table_add_transliterator(transliterator_new(strdup(name), 0, 0, 0)));
        }
        // The list takes what it is given, repeats included. It is separate from the map behind
        // get_transliterator, which is why "second" is still found below when the list is empty.
        for (const std::string &name : c.listed) cstring_array_add_string(table->transliterator_names, name.c_str());
        EXPECT_EQ(names_of(table), c.listed);
        std::string path = temp_path("translit-names");
        ASSERT_TRUE(transliteration_table_save(const_cast<char *>(path.c_str())));
        transliteration_module_teardown();
        ASSERT_TRUE(transliteration_table_load(const_cast<char *>(path.c_str())));
        std::remove(path.c_str());
        EXPECT_EQ(names_of(get_transliteration_table()), c.listed);
        EXPECT_NE(get_transliterator(const_cast<char *>("second")), nullptr);
        transliteration_module_teardown();
    }
    // The builder lists one name per transliterator it adds, in order, so
    // script-language runs index the list.
    tl::TableBuilder b;
    ASSERT_TRUE(b.begin());
    build_sample(b);
    // The extra parentheses keep the comma between the two names from being taken as a separator
    // of macro arguments.
    EXPECT_EQ(names_of(get_transliteration_table()), (Names{"sample", "wrapper"}));
}

// Damage that every field read lets through: a count that disagrees with what
// follows it, or bytes after the table. Read from a file and from a pipe.
TEST_F(TableFileTest, CountsMustAgreeWithWhatFollows) {
    tl::TableBuilder b;
    ASSERT_TRUE(b.begin());
    build_sample(b);
    std::string path = temp_path("translit-counts");
    ASSERT_TRUE(b.save(path));
    transliteration_module_teardown();
    corrupt::Bytes good = corrupt::read_file(path);
    std::remove(path.c_str());
    {
        // Loads the undamaged file once, to show that it is good and to obtain its trie, which
        // helps to locate the fields to damage. The fields have to be worked out before the
        // teardown frees that trie.
        FILE *f = corrupt::bytes_stream(good);
        ASSERT_TRUE(transliteration_table_read(f));
        fclose(f);
    }
    corrupt::TrieFields fields = corrupt::trie_fields(good, get_transliteration_table()->trie);
    transliteration_module_teardown();
    // Reads the same bytes through a pipe, which cannot be rewound or measured. The reader cannot
    // compare a count with a file size there and has to notice the mismatch from the bytes
    // themselves.
    auto through_pipe = [](const corrupt::Bytes &bytes) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        // A pipe holds a limited amount, so writing a larger file on the reading thread would
        // block for good before the first read.
        std::thread writer([&] {
            size_t done = 0;
            while (done < bytes.size()) {
                // A write to a pipe may take only part of the data, so the loop goes on from where
                // the last one stopped.
                ssize_t w = write(fds[1], bytes.data() + done, bytes.size() - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
            // Closing this end is what gives the reader its end of file. Without it, the draining
            // loop below would wait for ever.
            close(fds[1]);
        });
        FILE *f = fdopen(fds[0], "rb");
        bool ok = transliteration_table_read(f);
        // Drain what the reader left, so the writer finishes.
        while (fgetc(f) != EOF) {
        }
        // Comes after the draining, since a writer still at work when the read end closes would
        // raise SIGPIPE and by default end the whole process.
        fclose(f);
        writer.join();
        return ok;
    };
    // The undamaged bytes must load through the pipe as well; otherwise the refusals below could
    // come from the pipe and not from the damage.
    EXPECT_TRUE(through_pipe(good));
    EXPECT_EQ(run("sample", "ab"), "ba");
    transliteration_module_teardown();
    for (const corrupt::Damage &d : corrupt::count_damages()) {
        // Each damage is applied to a new copy, because it changes the bytes in place and the
        // fields were located in the undamaged file.
        corrupt::Bytes bytes = good;
        d.apply(bytes, fields);
        testing::internal::CaptureStderr();
        FILE *f = corrupt::bytes_stream(bytes);
        EXPECT_FALSE(transliteration_table_read(f)) << d.what;
        fclose(f);
        EXPECT_EQ(get_transliteration_table(), nullptr) << d.what;
        EXPECT_FALSE(through_pipe(bytes)) << d.what << " (pipe)";
        EXPECT_EQ(get_transliteration_table(), nullptr) << d.what << " (pipe)";
        testing::internal::GetCapturedStderr();
        transliteration_module_teardown();
    }
}

TEST(TransliteratorReplaceStrings, ReplacesPassAfterPass) {
    // The data value of a key is its index in repl: "st" carries 0 and gives "saint", "rd" carries
    // 1 and gives "road".
    trie_t *trie = trie_new();
    ASSERT_TRUE(trie_add(trie, "st", 0));
    ASSERT_TRUE(trie_add(trie, "rd", 1));
    cstring_array *repl = cstring_array_new();
    cstring_array_add_string(repl, "saint");
    cstring_array_add_string(repl, "road");
    char input[] = "st louis rd";
    char *out = transliterator_replace_strings(trie, repl, input);
    // When something was replaced the result is a new heap string, which the caller frees. When
    // nothing matches, the input pointer itself comes back, so a caller has to compare the two
    // before freeing; here the second input is a local array.
    ASSERT_NE(out, input);
    EXPECT_STREQ(out, "saint louis road");
    free(out);
    char plain[] = "nothing here";
    EXPECT_EQ(transliterator_replace_strings(trie, repl, plain), plain);
    cstring_array_destroy(repl);
    trie_destroy(trie);
}

}  // namespace
