// Script lookup speed: get_char_script, and run detection with
// get_string_script against the same detection written with ICU's
// uscript_getScript, over CLDR territory and city names.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "unicode_scripts.h"

namespace {

// Times script lookup for single code points and for splitting a text into runs of one script. The
// text is put together from the names in the CLDR locale files here, or from a short built-in
// sample if the directory cannot be opened. Both run benchmarks walk the same text with the same
// loop, one calling get_string_script and the other an equivalent built on ICU, so their times and
// run counts can be set side by side.
const char *kCldrMain = "/usr/share/unicode/cldr/common/main";

// Appends the text of each matching element. A tag may end in a space, as "territory " does, so
// that longer element names starting the same way do not match; the closing tag is built from the
// part before the space.
void collect(const std::string &xml, const std::string &tag, std::vector<std::string> &out) {
    const std::string open = "<" + tag, close = "</" + tag.substr(0, tag.find(' ')) + ">";
    for (size_t pos = xml.find(open); pos != std::string::npos; pos = xml.find(open, pos)) {
        const size_t start = xml.find('>', pos);
        const size_t end = xml.find(close, pos);
        if (start == std::string::npos || end == std::string::npos || start > end) break;
        out.push_back(xml.substr(start + 1, end - start - 1));
        // Going on from the closing tag cannot find it again, since it begins with "</".
        pos = end;
    }
}

// Territory and city names of every CLDR locale. In locale order the text
// changes script only between locales; shuffled, nearly every name starts a
// new run, with punctuation and spaces between the names.
std::string place_names_text(bool shuffled) {
        std::vector<std::string> names;
        DIR *dir = opendir(kCldrMain);
        if (dir == nullptr) return std::string("Paris, Москва, 東京, Αθήνα, القاهرة, 서울, ");
        std::vector<std::string> files;
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) files.push_back(name);
        }
        closedir(dir);
        // readdir gives no fixed order; sorting makes the text, and the shuffle with its fixed
        // seed, repeatable.
        std::sort(files.begin(), files.end());
        for (const auto &f : files) {
            std::ifstream in(std::string(kCldrMain) + "/" + f);
            std::stringstream ss;
            ss << in.rdbuf();
            const std::string xml = ss.str();
            collect(xml, "territory ", names);
            collect(xml, "exemplarCity", names);
        }
        if (shuffled) std::shuffle(names.begin(), names.end(), std::mt19937(42));
        std::string out;
        for (const auto &n : names) out += n + ", ";
        return out;
}

const std::string &place_names(bool shuffled) {
    // Both texts are built on the first call, whichever is asked for, and callers fetch theirs
    // before timing.
    static const std::string ordered = place_names_text(false);
    static const std::string mixed = place_names_text(true);
    return shuffled ? mixed : ordered;
}

void BM_get_char_script(benchmark::State &state) {
    std::mt19937 rng(1);
    std::vector<uint32_t> cps(4096);
    // Spreads the lookups over the first three planes, 196,608 values, unassigned ones included.
    // They are drawn ahead of the loop, so the generator is not timed.
    for (auto &c : cps) c = rng() % 0x30000;
    for (auto _ : state) {
        for (uint32_t c : cps) benchmark::DoNotOptimize(get_char_script(c));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cps.size()));
}
BENCHMARK(BM_get_char_script);

void BM_get_string_script_runs(benchmark::State &state) {
    std::string text = place_names(state.range(0) != 0);
    size_t runs = 0;
    for (auto _ : state) {
        size_t pos = 0;
        runs = 0;
        while (pos < text.size()) {
            string_script_t r = get_string_script(text.data() + pos, text.size() - pos);
            // Moves on by at least one byte where no run was found, or the loop would not end.
            if (r.len == 0) r.len = 1;
            pos += r.len;
            runs++;
        }
        benchmark::DoNotOptimize(runs);
    }
    state.counters["runs"] = static_cast<double>(runs);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_get_string_script_runs)->ArgName("shuffled")->Arg(0)->Arg(1);

// The same leading-run detection with ICU's per-code-point lookup.
struct IcuRun {
    UScriptCode script;
    size_t len;
};

// Such characters, like spaces and punctuation, do not start a new run.
inline bool icu_common(UScriptCode s) { return s == USCRIPT_COMMON || s == USCRIPT_INHERITED; }

// Here i is the scan position and keep the end of the last character that settled or continued the
// script. On a change of script i goes back to keep, leaving the shared characters between to the
// next run. "Paris, Москва" gives a Latin run of 5 bytes, then a Cyrillic one of 14: the comma,
// the space and six two-byte letters.
IcuRun icu_string_script(const char *str, size_t len) {
    const auto *s = reinterpret_cast<const uint8_t *>(str);
    UScriptCode last = USCRIPT_UNKNOWN;
    int32_t i = 0, keep = 0;
    const auto n = static_cast<int32_t>(len);
    while (i < n) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // Stops before a NUL or an ill-formed sequence, for which U8_NEXT sets a negative value.
        // If that comes first, the length is 0 and the caller steps over one byte.
        if (c <= 0) {
            i = start;
            break;
        }
        UErrorCode err = U_ZERO_ERROR;
        const UScriptCode sc = uscript_getScript(c, &err);
        if (icu_common(sc)) {
            // Provisional: the first real script replaces it, while text of shared characters
            // alone keeps it.
            if (last == USCRIPT_UNKNOWN) last = sc;
        } else if (sc == last || last == USCRIPT_UNKNOWN || icu_common(last)) {
            if (sc != USCRIPT_UNKNOWN) last = sc;
            keep = i;
        } else {
            i = keep;
            break;
        }
    }
    // At the end of the text i includes trailing shared characters, as no other script follows to
    // claim them.
    return {last, static_cast<size_t>(i)};
}

void BM_icu_uscript_runs(benchmark::State &state) {
    const std::string &text = place_names(state.range(0) != 0);
    size_t runs = 0;
    for (auto _ : state) {
        size_t pos = 0;
        // Reset per pass, so the counter reports the runs of one pass over the text.
        runs = 0;
        while (pos < text.size()) {
            IcuRun r = icu_string_script(text.data() + pos, text.size() - pos);
            if (r.len == 0) r.len = 1;
            pos += r.len;
            runs++;
        }
        benchmark::DoNotOptimize(runs);
    }
    state.counters["runs"] = static_cast<double>(runs);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_icu_uscript_runs)->ArgName("shuffled")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
