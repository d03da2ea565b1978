// The jamo fast path learns its separators while several threads use it: each
// thread's output must be what the steps alone give (under ThreadSanitizer in
// the test command).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "data_paths.h"
#include "translit_accelerators.h"
#include "transliterate.h"

namespace {

std::string hangul_latin(const std::string &text) {
    char *out = transliterate(const_cast<char *>("hangul-latin"), const_cast<char *>(text.data()), text.size());
    if (out == nullptr) return "<NULL>";
    std::string s(out);
    free(out);
    return s;
}

TEST(JamoGroupThreads, LearningWhileOthersRead) {
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    if (!in) in.open(std::string(NORVANE_SOURCE_DIR) + "/build/data/place_names/place_names.tsv");
    if (!in) GTEST_SKIP() << "no place names";
    transliteration_module_teardown();
    if (!transliteration_module_setup(const_cast<char *>(shipped_transliteration_table().c_str())))
        GTEST_SKIP() << "no shipped transliteration table";
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line) && names.size() < 1500) {
        std::string name = line.substr(line.rfind('\t') + 1);
        for (unsigned char c : name) {
            if (c >= 0xEA && c <= 0xED) {
                names.push_back(name);
                break;
            }
        }
    }
    ASSERT_GT(names.size(), 500u);
    norvane::translit::Accelerators on;
    on.jamo_groups = false;
    norvane::translit::set_accelerators(on);
    std::vector<std::string> want;
    for (const auto &n : names) want.push_back(hangul_latin(n));
    norvane::translit::set_accelerators({});

    // Each thread starts at another name, so that they learn different
    // entries at the same time and read the others'.
    constexpr int kThreads = 4;
    std::vector<size_t> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < names.size(); k++) {
                size_t i = (k + static_cast<size_t>(t) * names.size() / kThreads) % names.size();
                if (hangul_latin(names[i]) != want[i]) wrong[t]++;
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[t], 0u) << "thread " << t;
    transliteration_module_teardown();
}

}  // namespace
