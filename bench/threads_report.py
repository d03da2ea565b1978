#!/usr/bin/python3
"""Speed-up per thread from bench_threads' JSON output (medians when the run
had repetitions): throughput with N threads / (N x throughput with one); in
brackets the same divided by the share of the time the threads were on a CPU
(below 1 when the machine's other work took the rest), which is the code's
own scaling.

    taskset -c 0-7 build/bench/bench_threads --benchmark_repetitions=5 \\
        --benchmark_enable_random_interleaving=true --benchmark_format=json > t.json
    /usr/bin/python3 bench/threads_report.py t.json
"""
import json
import re
import statistics
import sys
from collections import defaultdict


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        doc = json.load(f)
    ctx = doc.get("context", {})
    print(f"load average at the start: {ctx.get('load_before', '?')}; CPUs {ctx.get('num_cpus', '?')}\n")
    runs = defaultdict(list)  # (name, threads) -> items/s of each repetition
    shares = defaultdict(list)  # (name, threads) -> cpu_share of each repetition
    for b in doc["benchmarks"]:
        if b.get("run_type") == "aggregate" or "items_per_second" not in b:
            continue
        m = re.match(r"(.*?)/threads:(\d+)$", b["run_name"])
        if m:
            key = (m.group(1).replace("/real_time", ""), int(m.group(2)))
            runs[key].append(b["items_per_second"])
            shares[key].append(b.get("cpu_share", 1.0))
    names = sorted({n for n, _ in runs}, key=lambda n: (n.startswith("BM_Control"), n))
    counts = sorted({t for _, t in runs})
    print("| benchmark | 1 thread ns/item | " + " | ".join(f"{t} threads" for t in counts[1:]) + " |")
    print("|---|---|" + "---|" * (len(counts) - 1))
    for n in names:
        one = runs.get((n, 1))
        if not one:
            continue
        base = statistics.median(one)
        cells = []
        for t in counts[1:]:
            r = runs.get((n, t))
            if not r:
                cells.append("")
                continue
            per = statistics.median(r) / base / t
            share = statistics.median(shares[(n, t)]) / statistics.median(shares[(n, 1)])
            cells.append(f"{per:.2f} ({per / share:.2f})")
        print(f"| {n.replace('BM_', '')} | {1e9 / base:.0f} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
