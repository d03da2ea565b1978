// The trie's differential tests: a key set with its values, the trie
// bulk-built from it, the probes around its keys, and every answer the read
// side gives for them as one text (compared with an accelerator on and off).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "trie.h"
#include "trie_search.h"

namespace trie_test {

using Reference = std::map<std::string, uint32_t>;

inline trie_t *bulk(const Reference &ref) {
    std::vector<const char *> keys;
    std::vector<size_t> lens;
    std::vector<uint32_t> values;
    for (const auto &[k, v] : ref) {
        keys.push_back(k.data());
        lens.push_back(k.size());
        values.push_back(v);
    }
    trie_build_error_t err{};
    trie_t *t = trie_new_from_sorted(keys.data(), lens.data(), values.data(), keys.size(), &err);
    EXPECT_NE(t, nullptr) << trie_build_status_message(err.status) << " at " << err.index;
    return t;
}

// The keys and the near misses: "", "\xFF", one byte short, one more (a
// letter, 0xFF), the last byte changed; every stride-th key.
inline std::vector<std::string> probes_for(const Reference &ref, size_t stride = 1) {
    std::vector<std::string> probes{"", "\xFF"};
    size_t i = 0;
    for (const auto &[k, v] : ref) {
        if (i++ % stride != 0) continue;
        probes.push_back(k);
        probes.push_back(k.substr(0, k.size() - 1));
        probes.push_back(k + "x");
        probes.push_back(k + "\xFF");
        std::string changed = k;
        changed.back() = static_cast<char>(changed.back() == 'q' ? 'r' : 'q');
        probes.push_back(changed);
    }
    return probes;
}

// Every answer of the read side for the probes, as one text; the probes of
// printable keys also as running text (up to text_limit bytes) for the
// phrase search.
inline std::string answers(trie_t *t, const std::vector<std::string> &probes, size_t text_limit = 200000) {
    std::ostringstream out;
    for (const std::string &p : probes) {
        uint32_t v = 0;
        bool found = trie_get_data(t, p.c_str(), &v);
        trie_prefix_result_t pr = trie_get_prefix_len(t, p.data(), p.size());
        phrase_t pre = trie_search_prefixes(t, p.data(), p.size());
        phrase_t suf = trie_search_suffixes(t, p.data(), p.size());
        out << found << ' ' << (found ? v : 0) << ' ' << trie_get(t, p.c_str()) << ' '
            << trie_get_len(t, p.data(), p.size()) << ' ' << pr.node_id << ' ' << pr.tail_pos << ' ' << pre.start
            << ',' << pre.len << ',' << pre.data << ' ' << suf.start << ',' << suf.len << ',' << suf.data << '\n';
    }
    std::string text;
    for (size_t i = 0; i < probes.size() && text.size() < text_limit; i += 3)
        if (!probes[i].empty() && probes[i][0] > ' ' && static_cast<unsigned char>(probes[i][0]) < 0x80)
            text += probes[i] + ' ';
    phrase_array *phrases = trie_search(t, text.c_str());
    if (phrases != nullptr) {
        for (size_t i = 0; i < phrases->n; i++)
            out << phrases->a[i].start << ':' << phrases->a[i].len << ':' << phrases->a[i].data << ' ';
        phrase_array_destroy(phrases);
    }
    return out.str();
}

// The first probe trie_get_data answers unlike the reference ("" when none;
// probes holding a NUL are passed over, as a C string cannot carry them).
inline std::string first_wrong_value(trie_t *t, const Reference &ref, const std::vector<std::string> &probes) {
    for (const std::string &p : probes) {
        if (p.find('\0') != std::string::npos) continue;
        uint32_t v = 0;
        bool found = trie_get_data(t, p.c_str(), &v);
        auto it = ref.find(p);
        if (found != (it != ref.end()) || (found && v != it->second)) return p.empty() ? "(empty key)" : p;
    }
    return "";
}

}  // namespace trie_test
