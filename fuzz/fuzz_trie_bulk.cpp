// The bulk build against key-by-key insertion on keys cut from the input at
// newlines: a refused set must be refused for the documented reason, an
// accepted one must answer every key (and its prefixes) as insertion does,
// with its lookup records on and off, also after a save and load and after
// the relayout.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "trie.h"
#include "trie_key_sort.h"
#include "trie_leaves.h"
#include "trie_walk_fast.h"

namespace {

bool same_answers(trie_t *want, trie_t *got, const std::vector<std::string> &probes) {
    if (got == nullptr || trie_num_keys(got) != trie_num_keys(want)) return false;
    for (const std::string &p : probes) {
        uint32_t a = 0, b = 0;
        bool fa = trie_get_data(want, p.c_str(), &a), fb = trie_get_data(got, p.c_str(), &b);
        if (fa != fb || a != b) return false;
        trie_prefix_result_t ra = trie_get_prefix_len(want, p.data(), p.size());
        trie_prefix_result_t rb = trie_get_prefix_len(got, p.data(), p.size());
        if ((ra.node_id != 0) != (rb.node_id != 0) || ra.tail_pos != rb.tail_pos) return false;
    }
    return true;
}

std::string file_bytes(trie_t *t) {
    std::string bytes;
    FILE *f = tmpfile();
    if (f == nullptr) return bytes;
    if (trie_write(t, f)) {
        bytes.resize(static_cast<size_t>(ftell(f)));
        rewind(f);
        if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
    fclose(f);
    return bytes;
}

trie_t *reloaded(trie_t *t) {
    FILE *f = tmpfile();
    if (f == nullptr) return nullptr;
    trie_t *back = trie_write(t, f) && fseek(f, 0, SEEK_SET) == 0 ? trie_read(f) : nullptr;
    fclose(f);
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> keys;
    std::string cur;
    for (size_t i = 0; i < size && keys.size() < 400; i++) {
        if (data[i] == '\n') {
            keys.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    if (!cur.empty()) keys.push_back(cur);
    std::vector<const char *> ptrs;
    std::vector<size_t> lens;
    std::vector<uint32_t> values;
    for (size_t i = 0; i < keys.size(); i++) {
        ptrs.push_back(keys[i].data());
        lens.push_back(keys[i].size());
        values.push_back(static_cast<uint32_t>(i * 2654435761u));
    }
    trie_build_error_t error{};
    trie_t *built = trie_new_from_keys(ptrs.data(), lens.data(), values.data(), keys.size(), &error);

    // What the build must say about these keys.
    trie_build_status_t expected = TRIE_BUILD_OK;
    std::set<std::string> seen;
    for (const std::string &k : keys) {
        bool lone_mark = k.size() == 1 && (k[0] == TRIE_PREFIX_MARK || k[0] == TRIE_SUFFIX_MARK);
        if (k.empty() || lone_mark || k.find('\0') != std::string::npos) {
            expected = TRIE_BUILD_BAD_KEY;
            break;
        }
    }
    if (expected == TRIE_BUILD_OK)
        for (const std::string &k : keys)
            if (!seen.insert(k).second) expected = TRIE_BUILD_DUPLICATE;
    if (error.status != expected || (built == nullptr) != (expected != TRIE_BUILD_OK)) abort();

    // The plain key sort must build the same trie, or refuse the same key.
    norvane::trie_keys::set_fast_path(false);
    trie_build_error_t plain_error{};
    trie_t *plain = trie_new_from_keys(ptrs.data(), lens.data(), values.data(), keys.size(), &plain_error);
    norvane::trie_keys::set_fast_path(true);
    if (plain_error.status != error.status || plain_error.index != error.index) abort();
    if (plain != nullptr && file_bytes(plain) != file_bytes(built)) abort();
    trie_destroy(plain);
    if (built == nullptr) return 0;

    trie_t *want = trie_new();
    std::vector<std::string> probes;
    for (size_t i = 0; i < keys.size(); i++) {
        const std::string &k = keys[i];
        bool mark = k[0] == TRIE_PREFIX_MARK || k[0] == TRIE_SUFFIX_MARK;
        // A marked key is a prefix or suffix key to the bulk build: inserted
        // below its mark without its NUL, as trie_add_prefix stores one.
        bool ok;
        if (mark) {
            uint32_t child = trie_add_transition(want, TRIE_ROOT, static_cast<unsigned char>(k[0]));
            ok = child != 0 && trie_add_at_index(want, child, k.c_str() + 1, k.size() - 1, values[i]);
        } else {
            ok = trie_add(want, k.c_str(), values[i]);
        }
        if (!ok) abort();
        probes.push_back(k);
        probes.push_back(k.substr(0, k.size() / 2));
        probes.push_back(k + "x");
    }
    if (!same_answers(want, built, probes)) abort();
    // The built trie has lookup records; without them it answers the same.
    norvane::trie_leaf::set_fast_path(false);
    if (!same_answers(want, built, probes)) abort();
    norvane::trie_leaf::set_fast_path(true);
    // Nor with the plain walk in place of the tightened one.
    norvane::trie_walk::set_fast_path(false);
    if (!same_answers(want, built, probes)) abort();
    norvane::trie_walk::set_fast_path(true);
    trie_t *back = reloaded(built);
    if (!same_answers(want, back, probes)) abort();
    trie_t *compacted = reloaded(want);
    if (compacted == nullptr || !trie_compact(compacted) || !same_answers(want, compacted, probes)) abort();
    trie_destroy(compacted);
    trie_destroy(back);
    trie_destroy(want);
    trie_destroy(built);
    return 0;
}
