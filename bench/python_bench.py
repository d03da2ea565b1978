#!/usr/bin/python3
"""Speed of the norvane Python package, as ratios from one run:

1. a batch call over N short address strings with one thread against the
   plain C API over the same strings (per-string cost);
2. the same batch with 2, 4, ... threads up to the cores present (speed-up);
3. to_ascii against unidecode (python3-unidecode), with ICU's Any-Latin;
   Latin-ASCII (python3-icu) shown where the two differ;
4. norvane.dask.to_ascii on a LocalCluster of 4 single-threaded workers
   against one process, reading the same CSV file (data load included once
   per worker; results collected by the caller).

Run from the source tree after a build:

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--rows 1000000]

The main corpus is the address shapes of bench/bench_cli.cpp, half Latin
streets and cities with diacritics, half streets of other scripts (Cyrillic,
Greek, Hangul, Han). The unidecode comparison also shows each half alone and
"places": house numbers, street words and CLDR place names of every script
(build/data/place_names/place_names.tsv).
"""
import argparse
import os
import random
import sys
import tempfile
import time

import norvane

# The address shapes of bench/bench_cli.cpp: Latin streets and cities with
# diacritics, and streets of other scripts.
LATIN_STREETS = [
    "Bürgermeister-Smidt-Straße", "Rue de l'Église", "Calle de Alcalá", "Åsgatan",
    "ulica Łódzka", "Avenue des Champs-Élysées", "Königsallee", "Piazza San Marco",
    "Rua São João", "Ørstedsgade", "Váci utca", "Şehit Muhtar Caddesi", "Nám. Míru",
    "Boulevard Saint-Germain", "Große Bäckerstraße", "Carrer de Mallorca"]
LATIN_CITIES = [
    "Düsseldorf", "Bremen", "Kraków", "Genève", "Málaga", "São Paulo", "Zürich",
    "Île-de-France", "København", "Budapest", "İstanbul", "Praha", "Paris", "Wien",
    "Barcelona", "Reykjavík"]
MIXED = [
    "Улица Льва Толстого", "Οδός Ερμού", "서울특별시 종로구 세종대로", "Невский проспект",
    "Λεωφόρος Συγγρού", "Bürgermeister-Smidt-Straße", "ул. Арбат", "東京都千代田区"]
PLACE_STREETS = ["Street", "Straße", "rue", "улица", "вулиця", "Οδός", "路", "거리", "ulica", "Calle", "Road"]


def latin_addresses(rows, rng):
    return [f"{rng.choice(LATIN_STREETS)} {rng.randint(1, 300)}, {rng.randint(10000, 99999)} "
            f"{rng.choice(LATIN_CITIES)}" for _ in range(rows)]


def mixed_addresses(rows, rng):
    return [f"{rng.choice(MIXED)} {rng.randint(1, 300)}" for _ in range(rows)]


def place_addresses(rows, rng, place_names):
    names = []
    with open(place_names, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[2] and "\u202e" not in parts[2]:
                names.append(parts[2])
    return [f"{rng.randint(1, 300)} {rng.choice(PLACE_STREETS)} {rng.choice(names)}" for _ in range(rows)]


def corpora(rows, place_names, seed=42):
    """The main corpus (half Latin, half mixed addresses, interleaved) and the
    three kinds on their own."""
    rng = random.Random(seed)
    latin = latin_addresses(rows // 2, rng)
    mixed = mixed_addresses(rows - rows // 2, rng)
    main = [t for pair in zip(latin, mixed) for t in pair] + mixed[len(latin):]
    kinds = {"latin": latin, "mixed": mixed}
    if os.path.exists(place_names):
        kinds["places"] = place_addresses(rows // 2, rng, place_names)
    return main, kinds


def best(fn, repeat):
    """Fastest of repeat calls; a call's result is freed after its timing."""
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t)
        del result
    return min(times)


def binding_overhead(texts, repeat):
    print("## Batch call against the C API (one thread)\n")
    print("| function | C API ns/string | batch ns/string | ratio |")
    print("|---|---|---|---|")
    n = len(texts)
    for label, kind, arg, call in [
        ("transliterate latin-ascii", "transliterate", "latin-ascii",
         lambda: norvane.transliterate(texts, "latin-ascii")),
        ("to_ascii", "to_ascii", "", lambda: norvane.to_ascii(texts)),
    ]:
        # Interleaved, so both see the machine as it is at the time.
        c = b = float("inf")
        for _ in range(repeat):
            c = min(c, best(lambda: norvane._norvane._bench_c_api(kind, arg, texts), 1))
            b = min(b, best(call, 1))
        print(f"| {label} | {c / n * 1e9:.0f} | {b / n * 1e9:.0f} | {b / c:.2f}x |")
    plain = best(lambda: norvane._norvane._bench_c_api("to_ascii_plain", "", texts), repeat)
    print(f"\nThe C API's to_ascii with the latin-ascii shortcut off (one whole-text pass): "
          f"{plain / n * 1e9:.0f} ns/string.")
    print()


def timed(fn):
    """Seconds of one call, the process's CPU seconds over it, and the seconds
    the calling thread spent in the batch's serial part (reading the list,
    making the result objects, dropping the references)."""
    norvane._norvane._set_batch_profile(True)
    try:
        cpu, wall = time.process_time(), time.perf_counter()
        result = fn()
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        p = norvane._norvane._last_batch_profile()
    finally:
        norvane._norvane._set_batch_profile(False)
    del result
    return wall, cpu, p["gather"] + p["emit"] + p["drop"]


def cores_present():
    """The cores this process may run on (taskset narrows them)."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def thread_scaling(texts, repeat):
    cores = cores_present()
    print(f"## Threads (to_ascii, {cores} cores present)\n")
    print("The batch call beside the C API spread over the same threads (no Python")
    print("objects made), so the binding's share of the scaling can be told apart, and")
    print("a control: about one string's worth of work in registers per text through")
    print("the same threads, which is what the machine itself gives. Rounds over every")
    print("thread count are interleaved, the fastest of each kept. \"CPU\" is the share")
    print("of those threads' time on a CPU (process CPU time / (wall time x threads)):")
    print("below 1 when the machine's other work took the rest.\n")
    counts = [1]
    k = 2
    while k < cores:
        counts.append(k)
        k *= 2
    counts.append(cores)
    kinds = {
        "batch": lambda k: norvane.to_ascii(texts, threads=k),
        "C API": lambda k: norvane._norvane._bench_c_api("to_ascii", "", texts, threads=k),
        "control": lambda k: norvane._norvane._bench_c_api("control", "", texts, threads=k),
    }
    best_runs = {}
    for _ in range(repeat):
        for k in counts:
            for kind, call in kinds.items():
                own = None
                if kind == "batch":
                    wall, cpu, own = timed(lambda: call(k))
                else:
                    cpu = time.process_time()
                    wall = call(k)
                    cpu = time.process_time() - cpu
                old = best_runs.get((kind, k))
                if old is None or wall < old[0]:
                    best_runs[(kind, k)] = (wall, cpu, os.getloadavg()[0], own)
    print("\"load\" is the load average when the batch's fastest round ended; \"serial ns\"")
    print("the calling thread's time per string in that round's serial part, under the GIL")
    print("(reading the list, making the result objects, dropping the references; the")
    print("batch rounds read a clock per chunk for it).\n")
    print("| threads | batch s | serial ns | batch per thread | CPU | C API per thread | CPU | control per thread | CPU | load |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    n = len(texts)
    for k in counts:
        row = [str(k), f"{best_runs[('batch', k)][0]:.3f}", f"{best_runs[('batch', k)][3] / n * 1e9:.0f}"]
        for kind in kinds:
            wall, cpu, _, _ = best_runs[(kind, k)]
            row.append(f"{best_runs[(kind, 1)][0] / wall / k:.2f}")
            row.append(f"{min(cpu, wall * k) / (wall * k):.2f}")
        row.append(f"{best_runs[('batch', k)][2]:.1f}")
        print("| " + " | ".join(row) + " |")
    print()
    small_batches(texts, repeat)


def small_batches(texts, repeat):
    """Many calls of a few thousand strings each, with the worker threads kept
    between calls and started per call."""
    print("### Small batches (to_ascii over all the strings in calls of 1 000 and 10 000)\n")
    print("| strings a call | threads | kept threads per thread | started per call per thread |")
    print("|---|---|---|---|")
    counts = [k for k in (4, 8) if k <= cores_present()]
    for size in (1000, 10000):
        chunks = [texts[i:i + size] for i in range(0, len(texts), size)]
        best_runs = {}
        for _ in range(repeat):
            for kept in (True, False):
                norvane._norvane._set_kept_threads(kept)
                for k in [1] + counts:
                    t = time.perf_counter()
                    for c in chunks:
                        norvane.to_ascii(c, threads=k)
                    t = time.perf_counter() - t
                    best_runs[(kept, k)] = min(t, best_runs.get((kept, k), t))
        norvane._norvane._set_kept_threads(True)
        for k in counts:
            cells = [f"{best_runs[(kept, 1)] / best_runs[(kept, k)] / k:.2f}" for kept in (True, False)]
            print(f"| {size:,} | {k} | " + " | ".join(cells) + " |")
    print()


def against_unidecode(texts, kinds, repeat):
    from unidecode import unidecode

    print("## to_ascii against unidecode (one thread)\n")
    print("| corpus | strings | unidecode ns/string | norvane.to_ascii ns/string | norvane faster by |")
    print("|---|---|---|---|---|")
    for label, corpus in [("addresses (main)", texts)] + [(k, v) for k, v in kinds.items()]:
        n = len(corpus)
        ours = best(lambda: norvane.to_ascii(corpus), repeat)
        theirs = best(lambda: [unidecode(t) for t in corpus], repeat)
        print(f"| {label} | {n:,} | {theirs / n * 1e9:.0f} | {ours / n * 1e9:.0f} | {theirs / ours:.2f}x |")
    print()
    texts = [t for corpus in kinds.values() for t in corpus[:5000]]
    try:
        import icu

        any_ascii = icu.Transliterator.createInstance("Any-Latin; Latin-ASCII")
    except ImportError:
        any_ascii = None
    a = norvane.to_ascii(texts)
    b = [unidecode(t) for t in texts]
    diff = [i for i in range(len(a)) if a[i] != b[i]]
    print(f"Outputs differ on {len(diff)} of {len(a)} strings; one row per street"
          + (", with ICU's Any-Latin; Latin-ASCII:" if any_ascii else ":") + "\n")
    print("| input | norvane | unidecode |" + (" ICU |" if any_ascii else ""))
    print("|---|---|---|" + ("---|" if any_ascii else ""))
    shown = set()
    for i in diff:
        shape = "".join(ch for ch in texts[i] if not ch.isdigit())  # one row per street
        if shape in shown or len(shown) >= 12:
            continue
        shown.add(shape)
        row = f"| {texts[i]} | {a[i]} | {b[i]} |"
        if any_ascii:
            row += f" {any_ascii.transliterate(texts[i])} |"
        print(row)
    print()


def dask_cluster(texts, repeat, workers=4):
    import subprocess

    import pandas as pd

    print(f"## Dask: LocalCluster of {workers} single-threaded workers against one process\n")
    print("Both read the same CSV file and load the tables inside the timing (each")
    print("cluster is new, every worker loads them once); the interpreter's imports are")
    print("outside it (the workers are warmed by reading the file without norvane).")
    print("\"kept\": the result stays in the workers")
    print("(persist) or in the one process (once more with the workers loading the tables")
    print("on their first partition, not when the collection is made); \"collected\": the")
    print("caller gets the whole column;")
    print("\"written\": each worker (or the one process) writes its CSV files.")
    print("Rounds of the one process and the cluster alternate, the fastest of each")
    print("kept; \"CPU\" is the CPU time of the process (of the workers, all their")
    print("threads) over its wall time (x workers); \"busy\" the share of the workers' wall")
    print("time in tasks (Dask's task stream); \"read\" the same CSV read and kept by")
    print("partitions with nothing else (Dask's own floor: scheduling and the CSV parse),")
    print("\"str.len\" the same graph with str.len in place of norvane (the floor plus")
    print("pandas' own pass over the column), both on the same cluster, and \"load\" the")
    print("load average at the row's start.\n")
    n = len(texts)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "addresses.csv")
        pd.DataFrame({"addr": texts}).to_csv(path, index=False)
        # 8 blocks a worker: fewer leave workers idle at the end, more add
        # scheduling (16 and 64 blocks were within the noise of 32).
        blocksize = max(1, os.path.getsize(path) // (8 * workers) + 1)
        print(f"The CSV file: {os.path.getsize(path) / 1e6:.1f} MB in {8 * workers} blocks.\n")
        print("| result | one process s | CPU | cluster s | CPU | busy | read s | str.len s | cluster rows/s | speed-up | load |")
        print("|---|---|---|---|---|---|---|---|---|---|---|")
        expected = norvane.to_ascii(texts)
        for mode in ("kept", "kept, loaded on the first partition", "collected", "written"):
            out_path = os.path.join(tmp, "single-out.csv")
            write = f"df.to_csv({out_path!r}, index=False); " if mode == "written" else ""
            # One process: a fresh interpreter that reads, loads the tables and works.
            code = ("import time, pandas as pd, norvane; t = time.perf_counter(); c = time.process_time(); "
                    f"df = pd.read_csv({path!r}, dtype=str, keep_default_na=False); "
                    "df['ascii'] = norvane.to_ascii(df['addr']); " + write
                    + "print(time.perf_counter() - t, time.process_time() - c)")
            load = os.getloadavg()[0]
            singles, clusters = [], []
            for _ in range(repeat):
                wall, cpu = map(float, subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                                                      text=True, env=os.environ).stdout.split())
                singles.append((wall, cpu / wall))
                clusters.append(cluster_run(mode, path, blocksize, tmp, expected, workers))
            single, single_cpu = min(singles)
            elapsed, cluster_cpu, busy, floors = min(clusters)
            floor_cells = " | ".join(f"{f:.2f}" if f is not None else "-" for f in floors)
            print(f"| {mode} | {single:.2f} | {single_cpu:.2f} | {elapsed:.2f} | {cluster_cpu:.2f} | {busy:.2f} | {floor_cells} "
                  f"| {n / elapsed:,.0f} | {single / elapsed:.2f}x | {load:.1f} |")
    print()


def _cpu_seconds():
    return time.process_time()


def cluster_run(mode, path, blocksize, tmp, expected, workers):
    """Seconds of one run on a new cluster, the workers' CPU share over it and
    their share of it in tasks, and for "kept" the seconds of the CSV read
    alone and of the same graph with str.len instead of norvane."""
    import dask.dataframe as dd
    from distributed import Client, LocalCluster, get_task_stream, wait

    import norvane.dask

    # The workers start loading the tables when the collection is made, unless
    # this row is the one that measures them loading on the first partition.
    norvane.dask._load_ahead = "first partition" not in mode
    mode = mode.split(",")[0]

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        # Warms the workers' own imports (pandas, the CSV reader), not norvane.
        dd.read_csv(path, dtype=str, keep_default_na=False, blocksize=blocksize)["addr"].str.len().sum().compute()
        client = Client.current()
        cpu = client.run(_cpu_seconds)
        with get_task_stream() as stream:
            t = time.perf_counter()
            ddf = dd.read_csv(path, dtype=str, keep_default_na=False, blocksize=blocksize)
            ddf["ascii"] = norvane.dask.to_ascii(ddf["addr"])
            result = None
            if mode == "kept":
                kept = ddf.persist()
                wait(kept)
            elif mode == "collected":
                result = ddf["ascii"].compute()
            else:
                ddf.to_csv(os.path.join(tmp, f"{mode}-*.csv"), index=False)
            elapsed = time.perf_counter() - t
        cpu = sum(c - cpu[w] for w, c in client.run(_cpu_seconds).items()) / (elapsed * workers)
        busy = sum(s["stop"] - s["start"] for task in stream.data for s in task["startstops"]
                   if s["action"] == "compute") / (elapsed * workers)
        floors = (None, None)
        if mode == "kept":
            result = kept["ascii"].compute()
            del kept
            t = time.perf_counter()
            wait(dd.read_csv(path, dtype=str, keep_default_na=False, blocksize=blocksize).persist())
            read = time.perf_counter() - t
            t = time.perf_counter()
            plain = dd.read_csv(path, dtype=str, keep_default_na=False, blocksize=blocksize)
            plain["n"] = plain["addr"].str.len()
            wait(plain.persist())
            floors = (read, time.perf_counter() - t)
        if result is not None:
            assert result.tolist() == expected
    return elapsed, cpu, busy, floors


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rows", type=int, default=1_000_000)
    ap.add_argument("--repeat", type=int, default=3, help="runs per figure, the fastest kept")
    ap.add_argument("--place-names", default=os.path.join("build", "data", "place_names", "place_names.tsv"))
    ap.add_argument("--skip-dask", action="store_true")
    ap.add_argument("--skip-unidecode", action="store_true")
    args = ap.parse_args()
    texts, kinds = corpora(args.rows, args.place_names)
    norvane.to_ascii(texts[:100])  # loads the table outside the timings
    print(f"# norvane Python package, {len(texts):,} address strings, "
          f"{sum(len(t) for t in texts) / len(texts):.1f} characters on average\n")
    print("Load average at the start: %.1f %.1f %.1f (other work on the machine moves the"
          " thread and cluster figures most)\n" % os.getloadavg())
    binding_overhead(texts, args.repeat)
    thread_scaling(texts, args.repeat)
    if not args.skip_unidecode:
        against_unidecode(texts, kinds, args.repeat)
    if not args.skip_dask:
        dask_cluster(texts, args.repeat)


if __name__ == "__main__":
    main()
