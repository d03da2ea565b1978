// Address files repeat the same street and city names over and over, and
// --auto already hands each script run to its transliterator by itself, so a
// run's result depends on nothing but its bytes and the transliterator:
// remembering it is exact by construction. The plain path is one engine call
// per run (transliteration_auto_plan_set_shortcut(plan, false), or the
// plan's run-memo switch), and a differential test holds the two together.
#include "transliterate_auto_memo.hpp"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "transliterate.h"

namespace norvane::detail {

namespace {

struct view_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Bounded so that a stream of distinct long texts costs a fixed amount of
// memory per thread; when full it starts afresh.
constexpr size_t kMaxRuns = 16384;
constexpr size_t kMaxBytes = size_t{2} << 20;
constexpr size_t kMaxRunBytes = 256; // longer runs rarely come again
// Over text that does not repeat (a list of distinct names) the memory only
// costs: the hashing, the copies and the cache lines it takes from the
// engine's tables. When fewer than one in kMinHitShare lookups of a window
// hit, the next kRest runs go straight to the engine.
constexpr uint32_t kWindow = 1024;
constexpr uint32_t kMinHitShare = 8;
constexpr uint32_t kRest = 16384;

struct run_cache {
    std::unordered_map<std::string, std::string, view_hash, std::equal_to<>> runs;
    size_t bytes = 0;
    std::string key; // reused: owner, script, then the run's bytes
    uint32_t lookups = 0, hits = 0, resting = 0;
};

run_cache &cache() {
    thread_local run_cache c;
    return c;
}

} // namespace

bool memo_transliterate_run(uint64_t owner, unsigned script, const char *name, std::string_view run,
                            std::string &out) {
    run_cache &c = cache();
    bool keep = run.size() <= kMaxRunBytes;
    if (c.resting > 0) {
        c.resting--;
        keep = false;
    }
    if (keep) {
        if (++c.lookups == kWindow) {
            if (c.hits * kMinHitShare < c.lookups) c.resting = kRest;
            c.lookups = c.hits = 0;
        }
        c.key.clear();
        c.key.append(reinterpret_cast<const char *>(&owner), sizeof owner);
        c.key.push_back(static_cast<char>(script));
        c.key.append(run);
        auto hit = c.runs.find(std::string_view(c.key));
        if (hit != c.runs.end()) {
            c.hits++;
            out.append(hit->second);
            return true;
        }
    }
    char *result = ::transliterate(const_cast<char *>(name), const_cast<char *>(run.data()), run.size());
    if (result == nullptr) return false;
    const size_t n = std::strlen(result);
    out.append(result, n);
    if (keep) {
        if (c.runs.size() >= kMaxRuns || c.bytes + c.key.size() + n > kMaxBytes) {
            c.runs.clear();
            c.bytes = 0;
        }
        c.bytes += c.key.size() + n;
        c.runs.emplace(c.key, std::string(result, n));
    }
    std::free(result);
    return true;
}

void memo_forget_runs() {
    run_cache &c = cache();
    c.runs.clear();
    c.bytes = 0;
    c.lookups = c.hits = c.resting = 0;
}

} // namespace norvane::detail
