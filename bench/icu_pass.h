// One pass of an ICU transliterator over UTF-8 names, with the conversions a
// UTF-8 caller needs counted as ICU's work.
#ifndef NORVANE_BENCH_ICU_PASS_H
#define NORVANE_BENCH_ICU_PASS_H

#include <benchmark/benchmark.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

namespace bench_names {

inline void icu_pass(icu::Transliterator &t, const std::vector<std::string> &names, std::string &out) {
    for (const auto &n : names) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(n);
        t.transliterate(u);
        out.clear();
        u.toUTF8String(out);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace bench_names

#endif
