// Loading the build's CLDR transliteration table: set-up plus teardown of the
// whole file, the same table rewritten with one replacement record per key
// (what a writer that shares no records produces, the reader's worst case),
// and trie_read of its rule trie alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "transliterate.h"
#include "trie.h"

namespace {

// Times three ways of reading the same rules: the built table file, a copy of it in which keys
// share no replacement record, and the rule trie by itself. The first two go through load_cycle,
// which differs between them just in the path it is given. The copy is made on first request by
// loading the built table, rewriting its records in memory and saving the result. The module holds
// one table for the whole process, so each benchmark begins with a teardown and ends with nothing
// loaded.
const std::string kTable = std::string(NORVANE_BINARY_DIR) + "/data/transliteration/transliteration.dat";

// Gives the size in bytes, or -1 when the file cannot be opened.
long file_size(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fclose(f);
    return size;
}

// Set-up and teardown are both inside the timed loop. The record and key counts are copied out
// while the table is loaded, because the teardown at the end of each pass takes the table with it.
void load_cycle(benchmark::State &state, const std::string &path) {
    transliteration_module_teardown();
    size_t records = 0;
    uint32_t keys = 0;
    for (auto _ : state) {
        if (!transliteration_module_setup(const_cast<char *>(path.c_str()))) {
            state.SkipWithError("cannot load the transliteration table");
            return;
        }
        transliteration_table_t *table = get_transliteration_table();
        records = table->replacements->n;
        keys = trie_num_keys(table->trie);
        transliteration_module_teardown();
    }
    state.counters["MB"] = static_cast<double>(file_size(path)) / 1e6;
    state.counters["records"] = static_cast<double>(records);
    state.counters["keys"] = static_cast<double>(keys);
}

void BM_LoadTable(benchmark::State &state) { load_cycle(state, kTable); }

// The shipped table with every key given a record of its own, saved once.
const std::string &unshared_table() {
    // The lambda runs on the first call and its path is kept for later ones. An empty path means
    // that loading or saving failed, and that result is kept too. The process ID in the name keeps
    // two runs at the same time from writing one file.
    static const std::string path = [] {
        std::string out = std::string(NORVANE_BINARY_DIR) + "/bench-unshared-" + std::to_string(getpid()) + ".dat";
        transliteration_module_teardown();
        if (!transliteration_module_setup(const_cast<char *>(kTable.c_str()))) return std::string();
        transliteration_table_t *table = get_transliteration_table();
        trie_data_array *data = table->trie->data;
        transliteration_replacement_array *shared = table->replacements;
        transliteration_replacement_array *own = transliteration_replacement_array_new_size(data->n);
        for (size_t i = 1; i < data->n; i++) {
            if (data->a[i].tail == 0) continue;
            const transliteration_replacement_t *r = shared->a[data->a[i].data];
            group_capture_array *groups = nullptr;
            if (r->num_groups > 0) {
                // The groups are copied into an array of the new record's own, since the old
                // records are destroyed before the table is saved.
                groups = group_capture_array_new_size(r->num_groups);
                for (size_t k = 0; k < r->num_groups; k++) group_capture_array_push(groups, r->groups->a[k]);
            }
            // The index is taken before the push, so it is the place the new record is about to
            // get. If the first three keys all point at record 7, they end up with 0, 1 and 2,
            // each a copy of record 7.
            data->a[i].data = static_cast<uint32_t>(own->n);
            transliteration_replacement_array_push(
                own, transliteration_replacement_new(r->string_index, r->revisit_index, groups));
        }
        // The shared records live in the table's blocks and go with it.
        table->replacements = own;
        transliteration_replacement_array_destroy(shared);
        // Saving takes a path and no table, so the new records have to be installed in the
        // module's table before this call.
        bool saved = transliteration_table_save(const_cast<char *>(out.c_str()));
        transliteration_module_teardown();
        if (!saved) return std::string();
        atexit([] { remove(unshared_table().c_str()); });
        return out;
    }();
    return path;
}

void BM_LoadTableUnsharedRecords(benchmark::State &state) {
    // The first call builds the file here, before load_cycle starts timing.
    if (unshared_table().empty()) {
        state.SkipWithError("cannot write the unshared table");
        return;
    }
    load_cycle(state, unshared_table());
}

void BM_TrieReadTable(benchmark::State &state) {
    transliteration_module_teardown();
    if (!transliteration_module_setup(const_cast<char *>(kTable.c_str()))) {
        state.SkipWithError("cannot load the transliteration table");
        return;
    }
    FILE *f = tmpfile();
    // The trie is written to a temporary file of its own, so trie_read can be timed without the
    // rest of the table. The module is torn down straight after, as the loop needs just the file.
    bool written = f != nullptr && trie_write(get_transliteration_table()->trie, f);
    transliteration_module_teardown();
    if (!written) {
        state.SkipWithError("cannot write the trie");
        if (f != nullptr) fclose(f);
        return;
    }
    for (auto _ : state) {
        // Each read leaves the position behind the trie, so the next pass has to go back to the
        // start.
        rewind(f);
        trie_t *trie = trie_read(f);
        if (trie == nullptr) {
            state.SkipWithError("trie_read failed");
            break;
        }
        trie_destroy(trie);
    }
    // The position where the last read stopped gives the trie's size.
    state.counters["MB"] = static_cast<double>(ftell(f)) / 1e6;
    fclose(f);
}

BENCHMARK(BM_LoadTable)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadTableUnsharedRecords)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TrieReadTable)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
