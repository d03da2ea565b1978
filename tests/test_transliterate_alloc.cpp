// The rule-set scan allocates per call, per step and per match, never per
// character: the allocation count does not grow with the text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "test_transliterate_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NORVANE_COUNTS_ALLOCATIONS 0
#else
#define NORVANE_COUNTS_ALLOCATIONS 1
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

extern "C" void *malloc(size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
    if (counting.load(std::memory_order_relaxed)) allocations++;
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations++;
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) { __libc_free(p); }
#endif

namespace {

using tl::Element;
using tl::Rule;
using tl::Step;

#if NORVANE_COUNTS_ALLOCATIONS
long count_call(const std::string &name, const std::string &text) {
    allocations = 0;
    counting = true;
    char *out = transliterate(const_cast<char *>(name.c_str()), const_cast<char *>(text.data()), text.size());
    counting = false;
    EXPECT_NE(out, nullptr);
    free(out);
    return allocations.load();
}
#endif

TEST_F(TransliterationTest, AllocationsDoNotGrowWithTheText) {
#if !NORVANE_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns malloc in this build";
#else
    Rule ctx = lit_rule("c", "s");
    ctx.after = {Element::set({"e", "i"})};
    ruleset({lit_rule("ab", "x"), ctx, lit_rule("abcd", "y"),
             seq_rule(concat({{Element::lit("o", true)}, tl::literals("m")}), "u")});
    // The same matches, padded with characters that start attempts and fail, or
    // start nothing.
    std::string matches = "ab ce oooom ab";
    std::string short_text = matches + std::string(100, 'z') + "abc abz";
    // A short text is worked on in buffers on the stack; past them the step
    // buffers come from the heap, a fixed number however long the text.
    auto padded = [&](int times) {
        std::string text = matches;
        for (int i = 0; i < times; i++) text += "zzzzzzzzz" "abz o" "\xc3\xa9";
        return text + "abc abz";
    };
    // The first calls with a table also set up its per-step lookups, once,
    // each when a text first needs it: the counted calls come after them.
    count_call("t", "ab");
    count_call("t", short_text);
    long small = count_call("t", short_text);
    long large = count_call("t", padded(2000));
    long larger = count_call("t", padded(8000));
    EXPECT_EQ(large, larger);
    EXPECT_LE(small, large);
    EXPECT_LT(large, 12);
#endif
}

}  // namespace
