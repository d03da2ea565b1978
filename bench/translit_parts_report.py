#!/usr/bin/python3
"""Where the --auto --ascii time of the non-Latin CLDR names goes, per script:
bench_translit_auto_parts' medians as one table (ns per name).

    bench/translit_parts_report.py [BUILD_DIR] [REPETITIONS]   # runs it
    bench/translit_parts_report.py --json FILE                  # reads a run

"rest" is what the whole call costs without the run memory beyond the script's
transliterator, latin-ascii's pass and the run split: the per-call and per-run
set-up and the copies. "memory" is the whole call with it less without it.
Run it pinned (taskset -c N).
"""
import json
import os
import subprocess
import sys


def load(argv):
    if len(argv) > 2 and argv[1] == "--json":
        with open(argv[2], encoding="utf-8") as f:
            return json.load(f)
    build = argv[1] if len(argv) > 1 else "build"
    reps = argv[2] if len(argv) > 2 else "5"
    out = subprocess.run(
        [os.path.join(build, "bench", "bench_translit_auto_parts"), f"--benchmark_repetitions={reps}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main(argv):
    data = load(argv)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        _, code, part = b["run_name"].split("/")[:3]
        names = b["names"]
        # us per pass -> ns per name
        rows.setdefault(code, {"names": names})[part] = b["real_time"] * 1e3 / names
    total = sum(r["names"] for r in rows.values())
    spent = sum(r["names"] * r["whole"] for r in rows.values())
    print("| script | names | share | ns/name | of the time | transliterator | latin-ascii | run split"
          " | set-up, copies | memory | plain path |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    sums = {k: 0.0 for k in ("whole", "translit", "fold", "split", "rest", "memo", "plain")}
    for code, r in sorted(rows.items(), key=lambda kv: -kv[1]["names"] * kv[1]["whole"]):
        rest = r["no_memo"] - r["translit"] - r["fold"] - r["split"]
        memo = r["whole"] - r["no_memo"]
        vals = {"whole": r["whole"], "translit": r["translit"], "fold": r["fold"], "split": r["split"],
                "rest": rest, "memo": memo, "plain": r["plain"]}
        for k, v in vals.items():
            sums[k] += v * r["names"]
        print(f"| {code} | {r['names']:.0f} | {100 * r['names'] / total:.1f}% | {r['whole']:.0f} |"
              f" {100 * r['names'] * r['whole'] / spent:.1f}% | {r['translit']:.0f} | {r['fold']:.0f} |"
              f" {r['split']:.0f} | {rest:.0f} | {memo:+.0f} | {r['plain']:.0f} |")
    print(f"| all non-Latin | {total:.0f} | 100% | {sums['whole'] / total:.0f} | 100% |"
          f" {sums['translit'] / total:.0f} | {sums['fold'] / total:.0f} | {sums['split'] / total:.0f} |"
          f" {sums['rest'] / total:.0f} | {sums['memo'] / total:+.0f} | {sums['plain'] / total:.0f} |")


if __name__ == "__main__":
    main(sys.argv)
