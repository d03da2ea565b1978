#!/usr/bin/python3
"""The transliteration speed table from one run: every transliterator --auto
can choose against ICU's built-in one (bench_translit_auto, medians of
interleaved repetitions), and the --auto --ascii path per name beside any-ascii
(node, its own process, timed inside it so start-up is not counted) and
unidecode (this interpreter).

    bench/translit_report.py [BUILD_DIR] [REPETITIONS] [BENCHMARK_FILTER]

(a filter such as AutoAscii runs only the rows it names.)

any-ascii needs `npm install --no-package-lock --prefix bench/any_ascii` once;
without it that column is left out.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def medians(build, reps, only=None):
    out = subprocess.run(
        [os.path.join(build, "bench", "bench_translit_auto"), f"--benchmark_repetitions={reps}",
         f"--benchmark_filter={only or '.'}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    res = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        # ms per pass over the names -> ns per name
        res[b["run_name"]] = b["real_time"] * 1e6 / b["names"]
    return res


def corpus(build):
    rows = []
    with open(os.path.join(build, "data", "place_names", "place_names.tsv"), encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3:
                rows.append(parts)
    return rows


def any_ascii_ns(names, reps):
    run = os.path.join(HERE, "any_ascii", "run.js")
    if not os.path.isdir(os.path.join(HERE, "any_ascii", "node_modules", "any-ascii")):
        return None
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        f.write("\n".join(names) + "\n")
        path = f.name
    try:
        out = subprocess.run(["node", run, path, str(reps)], check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(path)
    for line in out.splitlines():
        if line.startswith("ns_per_name\t"):
            return float(line.split("\t")[1])
    return None


def unidecode_ns(names, reps):
    from unidecode import unidecode
    for n in names:
        unidecode(n)
    times = []
    for _ in range(reps):
        t = time.perf_counter()
        for n in names:
            unidecode(n)
        times.append((time.perf_counter() - t) * 1e9 / len(names))
    return statistics.median(times)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    reps = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    m = medians(build, reps, sys.argv[3] if len(sys.argv) > 3 else None)
    print("| transliterator | names | ours ns/name | ICU ns/name | ICU / ours |")
    print("|---|---|---:|---:|---:|")
    for key in sorted(k for k in m if k.startswith("BM_Ours/")):
        _, name, script = key.split("/")
        icu = m.get(f"BM_Icu/{name}/{script}")
        ratio = f"{icu / m[key]:.2f}x" if icu else "no ICU ID"
        icu_s = f"{icu:.0f}" if icu else "-"
        print(f"| {name} | {script} | {m[key]:.0f} | {icu_s} | {ratio} |")

    print()
    print("| transliterator | without the three-byte start entries, ns/name | with | without / with |")
    print("|---|---:|---:|---:|")
    for key in sorted(k for k in m if k.startswith("BM_OursNarrow/")):
        _, name, script = key.split("/")
        now = m[f"BM_Ours/{name}/{script}"]
        print(f"| {name} | {m[key]:.0f} | {now:.0f} | {m[key] / now:.2f}x |")

    print()
    print("| transliterator | without the copy maps, pair starts and Hangul arithmetic, ns/name | with | without / with |")
    print("|---|---:|---:|---:|")
    for key in sorted(k for k in m if k.startswith("BM_OursBasic/")):
        _, name, script = key.split("/")
        now = m[f"BM_Ours/{name}/{script}"]
        print(f"| {name} | {m[key]:.0f} | {now:.0f} | {m[key] / now:.2f}x |")

    rows = corpus(build)
    groups = {"non-latin": [r[2] for r in rows if r[0] != "Latn"], "latin": [r[2] for r in rows if r[0] == "Latn"]}
    # The address lines bench_translit_auto wrote (a stream that repeats its words).
    for g in ("addresses", "latin-addresses"):
        path = os.path.join(build, "bench-translit-auto", g + ".txt")
        if os.path.exists(path) and f"BM_AutoAscii/{g}" in m:
            with open(path, encoding="utf-8") as f:
                groups[g] = [line.rstrip("\n") for line in f]
    print()
    print("| texts | --auto --ascii ns/text | no table | no run memory | plain path | plain / ours |")
    print("|---|---:|---:|---:|---:|---:|")
    for g in groups:
        cells = [m.get(f"{prefix}/{g}") for prefix in ("BM_AutoAscii", "BM_AutoAsciiNoTable", "BM_AutoAsciiNoMemo",
                                                         "BM_AutoAsciiPlain")]
        if None in cells:
            continue
        print(f"| {g} | " + " | ".join(f"{c:.0f}" for c in cells) + f" | {cells[3] / cells[0]:.2f}x |")
    print()
    print("| texts | count | --auto --ascii ns/text | any-ascii ns/text | unidecode ns/text | any-ascii / ours | unidecode / ours |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for g, names in groups.items():
        if f"BM_AutoAscii/{g}" not in m:
            continue
        ours = m[f"BM_AutoAscii/{g}"]
        aa = any_ascii_ns(names, reps)
        ud = unidecode_ns(names, reps)
        aa_s, aa_r = (f"{aa:.0f}", f"{aa / ours:.2f}x") if aa else ("-", "-")
        print(f"| {g} | {len(names)} | {ours:.0f} | {aa_s} | {ud:.0f} | {aa_r} | {ud / ours:.2f}x |")


if __name__ == "__main__":
    main()
