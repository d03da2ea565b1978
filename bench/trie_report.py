#!/usr/bin/env python3
"""Runs the trie benchmark and its peer programs and prints the ratio table.

    bench/trie_report.py [BUILD_DIR] [REPETITIONS] [--rounds N] [--core C] [--filter REGEX]
                                                         (defaults: build, 3, 1 round)

With one round, each benchmark is repeated and its fastest repetition kept: on
a shared machine the minimum is the figure least disturbed by other work. With
several rounds the programs run in turn, round after round, pinned to core C
when given (taskset), and a figure is the median over the rounds of each
round's median repetition: programs that run minutes apart see different
loads, rounds that alternate see the same ones.
"""
import argparse
import json
import os
import platform
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("repetitions", nargs="?", type=int, default=3)
parser.add_argument("--rounds", type=int, default=1)
parser.add_argument("--core", default=None)
parser.add_argument("--filter", default=None)
args = parser.parse_args()
build, repetitions = args.build, args.repetitions
programs = ["bench_trie", "peer_datrie", "peer_marisa", "peer_darts"]


def run(name):
    path = os.path.join(build, "bench", name)
    if not os.path.exists(path):
        print(f"(missing {path})", file=sys.stderr)
        return []
    cmd = [path, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}"]
    if args.filter:
        cmd.append(f"--benchmark_filter={args.filter}")
    if args.core is not None:
        cmd = ["taskset", "-c", args.core] + cmd
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]


results = {}
if args.rounds <= 1:
    for p in programs:
        for b in run(p):
            name = b["name"].split("/min_time")[0]
            if name not in results or b["real_time"] < results[name]["real_time"]:
                results[name] = b
else:
    rounds = {}
    for _ in range(args.rounds):
        for p in programs:
            reps = {}
            for b in run(p):
                reps.setdefault(b["name"].split("/min_time")[0], []).append(b)
            for name, bs in reps.items():
                bs.sort(key=lambda b: b["real_time"])
                rounds.setdefault(name, []).append(bs[len(bs) // 2])
    for name, picks in rounds.items():
        picks.sort(key=lambda b: b["real_time"])
        results[name] = picks[len(picks) // 2]


def ms(name):
    b = results.get(name)
    if b is None:
        return None
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


def counter(name, key):
    b = results.get(name)
    return None if b is None else b.get(key)


def per_key_ns(name):
    t, k = ms(name), counter(name, "keys") or counter(name, "words")
    return None if t is None or not k else t * 1e6 / k


def fmt(v, unit=""):
    if v is None:
        return "n/a"
    if abs(v) >= 100:
        return f"{v:.0f}{unit}"
    return f"{v:.2f}{unit}"


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


rows = []
for lang in ("en", "de"):
    keys = counter(f"BM_TrieBuild/{lang}", "keys")
    ours = per_key_ns(f"BM_TrieGetData/{lang}")
    dat = per_key_ns(f"BM_DatrieRetrieve/{lang}")
    mar = per_key_ns(f"BM_MarisaLookup/{lang}")
    umap = per_key_ns(f"BM_UnorderedMapFind/{lang}")
    b_ours, b_dat = ms(f"BM_TrieBuild/{lang}"), ms(f"BM_DatrieBuild/{lang}")
    b_mar, b_umap = ms(f"BM_MarisaBuild/{lang}"), ms(f"BM_UnorderedMapBuild/{lang}")
    m_ours, m_dat = counter(f"BM_TrieBuild/{lang}", "mem_used"), counter(f"BM_DatrieBuild/{lang}", "mem_used")
    f_ours, f_dat = counter(f"BM_TrieBuild/{lang}", "file_bytes"), counter(f"BM_DatrieBuild/{lang}", "file_bytes")
    m_mar = counter(f"BM_MarisaBuild/{lang}", "mem_used")
    r_ours, r_fread = ms(f"BM_TrieRead/{lang}"), ms(f"BM_Fread/{lang}")
    s = results.get(f"BM_TrieSearch/{lang}")
    g = results.get(f"BM_TrieGetPerWord/{lang}")
    search_mbs = None if s is None else s["bytes_per_second"] / 1e6
    get_mbs = None if g is None else g["bytes_per_second"] / 1e6
    get_word = per_key_ns(f"BM_TrieGetPerWord/{lang}")
    search_word = per_key_ns(f"BM_TrieSearch/{lang}")
    rows += [
        (lang, f"keys", fmt(keys), "", "", ""),
        (lang, "lookup ns/key: trie / libdatrie / marisa / unordered_map",
         f"{fmt(ours)} / {fmt(dat)} / {fmt(mar)} / {fmt(umap)}",
         "libdatrie / trie", fmt(ratio(dat, ours), "x"), ">= 3x"),
        (lang, "", "", "trie / unordered_map", fmt(ratio(ours, umap), "x"), "<= 3x"),
        (lang, "build ms: trie / libdatrie / marisa / unordered_map",
         f"{fmt(b_ours)} / {fmt(b_dat)} / {fmt(b_mar)} / {fmt(b_umap)}",
         "trie / libdatrie", fmt(ratio(b_ours, b_dat), "x"), "<= 1x"),
        (lang, "memory MB: trie / libdatrie / marisa",
         f"{fmt(m_ours and m_ours / 1e6)} / {fmt(m_dat and m_dat / 1e6)} / {fmt(m_mar and m_mar / 1e6)}",
         "trie / libdatrie", fmt(ratio(m_ours, m_dat), "x"), "<= 1.2x"),
        (lang, "file MB: trie / libdatrie", f"{fmt(f_ours and f_ours / 1e6)} / {fmt(f_dat and f_dat / 1e6)}",
         "trie / libdatrie", fmt(ratio(f_ours, f_dat), "x"), "<= 1.2x"),
        (lang, "load ms: trie_read / fread of the same bytes", f"{fmt(r_ours)} / {fmt(r_fread)}",
         "trie_read / fread", fmt(ratio(r_ours, r_fread), "x"), "<= 3x"),
        (lang, "running text: trie_search MB/s, ns/word", f"{fmt(search_mbs)}, {fmt(search_word)}", "", "", ""),
        (lang, "same words: one trie_get each, MB/s, ns/word", f"{fmt(get_mbs)}, {fmt(get_word)}",
         "search / get per word", fmt(ratio(search_word, get_word), "x"), ""),
    ]

# The bulk build (keys sorted first when they are not) against insertion and
# Darts, and lookups on the trie it makes.
for lang in ("en", "de"):
    sorted_ms, random_ms = ms(f"BM_TrieBulkBuild/{lang}_sorted"), ms(f"BM_TrieBulkBuild/{lang}_random")
    darts_ms, darts_random = ms(f"BM_DartsBuild/{lang}"), ms(f"BM_DartsBuildRandom/{lang}")
    insert_ms = ms(f"BM_TrieBuild/{lang}")
    bulk = per_key_ns(f"BM_TrieBulkGetData/{lang}")
    bulk_plain = per_key_ns(f"BM_TrieBulkGetData/{lang}_plain")
    bulk_plain_walk = per_key_ns(f"BM_TrieBulkGetData/{lang}_plain_walk")
    compact = per_key_ns(f"BM_TrieCompactGetData/{lang}")
    inserted = per_key_ns(f"BM_TrieGetData/{lang}")
    darts = per_key_ns(f"BM_DartsLookup/{lang}")
    umap = per_key_ns(f"BM_UnorderedMapFind/{lang}")
    dat = per_key_ns(f"BM_DatrieRetrieve/{lang}")
    f_bulk, f_ins = counter(f"BM_TrieBulkBuild/{lang}_sorted", "file_bytes"), counter(f"BM_TrieBuild/{lang}", "file_bytes")
    f_darts = counter(f"BM_DartsBuild/{lang}", "file_bytes")
    m_bulk, m_rec = counter(f"BM_TrieBulkBuild/{lang}_sorted", "mem_used"), counter(f"BM_TrieBulkBuild/{lang}_sorted", "mem_records")
    m_dat = counter(f"BM_DatrieBuild/{lang}", "mem_used")
    r_bulk, r_fread = ms(f"BM_TrieBulkRead/{lang}"), ms(f"BM_BulkFread/{lang}")
    rows += [
        (lang, "bulk build ms: random order / sorted / insertion / Darts sorted / Darts random",
         f"{fmt(random_ms)} / {fmt(sorted_ms)} / {fmt(insert_ms)} / {fmt(darts_ms)} / {fmt(darts_random)}",
         "random / sorted", fmt(ratio(random_ms, sorted_ms), "x"), "<= 1.5x"),
        (lang, "", "", "random / Darts sorted", fmt(ratio(random_ms, darts_ms), "x"), "<= 3x"),
        (lang, "lookup ns/key: bulk / compacted / inserted / Darts / unordered_map",
         f"{fmt(bulk)} / {fmt(compact)} / {fmt(inserted)} / {fmt(darts)} / {fmt(umap)}",
         "bulk / Darts", fmt(ratio(bulk, darts), "x"), "<= 1.2x"),
        (lang, "lookup ns/key: bulk with its lookup records off", fmt(bulk_plain),
         "records on / off", fmt(ratio(bulk, bulk_plain), "x"), ""),
        (lang, "lookup ns/key: bulk with the plain walk (tightened walk off)", fmt(bulk_plain_walk),
         "walk on / off", fmt(ratio(bulk, bulk_plain_walk), "x"), ""),
        (lang, "", "", "bulk / unordered_map", fmt(ratio(bulk, umap), "x"), "<= 1x"),
        (lang, "", "", "libdatrie / bulk", fmt(ratio(dat, bulk), "x"), ">= 3x"),
        (lang, "file MB: bulk / inserted / Darts",
         f"{fmt(f_bulk and f_bulk / 1e6)} / {fmt(f_ins and f_ins / 1e6)} / {fmt(f_darts and f_darts / 1e6)}",
         "bulk / inserted", fmt(ratio(f_bulk, f_ins), "x"), "<= 1x"),
        (lang, "memory MB: bulk arrays + lookup records / libdatrie",
         f"{fmt(m_bulk and m_bulk / 1e6)} + {fmt(m_rec and m_rec / 1e6)} / {fmt(m_dat and m_dat / 1e6)}",
         "bulk with records / libdatrie", fmt(ratio(m_bulk and m_rec is not None and m_bulk + m_rec, m_dat), "x"),
         "<= 1.2x"),
        (lang, "load ms: trie_read of the bulk file / fread", f"{fmt(r_bulk)} / {fmt(r_fread)}",
         "trie_read / fread", fmt(ratio(r_bulk, r_fread), "x"), "<= 3x"),
    ]
rk_sorted, rk_random = ms("BM_TrieBulkBuildRuleKeys/sorted/1000000"), ms("BM_TrieBulkBuildRuleKeys/random/1000000")
rows.append(("rule keys", "1M keys, bulk build ms: random order / sorted", f"{fmt(rk_random)} / {fmt(rk_sorted)}",
             "random / sorted", fmt(ratio(rk_random, rk_sorted), "x"), "<= 1.5x"))

print(f"machine: {platform.machine()}, {os.cpu_count()} cpus, "
      f"{next((l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.startswith('model name')), '?')}")
print()
header = ("list", "measure", "figures", "ratio", "value", "target")
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(6)]
line = "| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |"
print(line)
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
