// Shared helpers of the transliteration tests: rule shorthands and a fixture
// that gives every test a fresh module.
#ifndef NORVANE_TEST_TRANSLITERATE_SUPPORT_H
#define NORVANE_TEST_TRANSLITERATE_SUPPORT_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "transliterate.h"
#include "transliteration_builder.h"

namespace tl = norvane::transliteration;

// A rule replacing the literal text `pattern`.
inline tl::Rule lit_rule(const std::string &pattern, const std::string &replacement) {
    tl::Rule r;
    r.pattern = tl::literals(pattern);
    r.replacement = replacement;
    return r;
}

// A rule replacing `pattern` between the literal contexts `before` and `after`.
inline tl::Rule context_rule(const std::string &pattern, const std::string &before, const std::string &after,
                             const std::string &replacement) {
    tl::Rule r = lit_rule(pattern, replacement);
    r.before = tl::literals(before);
    r.after = tl::literals(after);
    return r;
}

inline tl::Rule seq_rule(tl::Sequence pattern, const std::string &replacement) {
    tl::Rule r;
    r.pattern = std::move(pattern);
    r.replacement = replacement;
    return r;
}

inline tl::Sequence concat(std::vector<tl::Sequence> parts) {
    tl::Sequence out;
    for (auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The output of transliterate, or "<NULL>".
inline std::string run(const std::string &name, const std::string &text) {
    char *out = transliterate(const_cast<char *>(name.c_str()), const_cast<char *>(text.data()), text.size());
    if (out == nullptr) return "<NULL>";
    std::string s(out);
    free(out);
    return s;
}

inline std::string run_len(const std::string &name, const std::string &text, size_t len) {
    char *out = transliterate(const_cast<char *>(name.c_str()), const_cast<char *>(text.data()), len);
    if (out == nullptr) return "<NULL>";
    std::string s(out);
    free(out);
    return s;
}

class TransliterationTest : public ::testing::Test {
protected:
    void SetUp() override {
        transliteration_module_teardown();
        ASSERT_TRUE(builder.begin()) << builder.error();
    }
    void TearDown() override { transliteration_module_teardown(); }

    // One transliterator "t" with one rule-set step "rules".
    void ruleset(const std::vector<tl::Rule> &rules, const std::string &name = "t") {
        ASSERT_TRUE(builder.add_transliterator(name, {tl::Step::ruleset("rules", rules)})) << builder.error();
    }

    tl::TableBuilder builder;
};

// Reads a table file given as bytes, as transliteration_table_read does from a file.
inline bool read_bytes(const std::string &bytes) {
    FILE *f = tmpfile();
    if (f == nullptr) return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    bool ok = transliteration_table_read(f);
    fclose(f);
    return ok;
}

inline std::string temp_path(const std::string &stem) {
    return std::string(NORVANE_BINARY_DIR) + "/" + stem + "-" + std::to_string(::getpid()) + ".dat";
}

#endif
