#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Prints one table of libzel against its peers from Google Benchmark JSON files.

    bench_table.py RESULT.json...

Benchmarks are named "family/operation/side[/args]", where side is "libzel"
for the library and the peer's short name otherwise; Google Benchmark may
append "/args", "/iterations:N", "/real_time" or "/threads:N" after that (the
parts that say how a benchmark ran stay out of the row's label). A
row pairs the libzel run with each peer run of the same family, operation
and arguments. The times are medians over the repetitions; the ratio is the
median of the per-repetition ratios libzel / peer, so that both sides of one
repetition, run close together, share the machine's state. User counters
that both sides report (a peak memory, say) get a row of their own.
"""

import json
import statistics
import sys
from collections import defaultdict

NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# Counters Google Benchmark derives itself; they restate the time.
DERIVED_COUNTERS = {"items_per_second", "bytes_per_second"}
STANDARD_FIELDS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type",
    "repetitions", "repetition_index", "threads", "iterations", "real_time",
    "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "error_occurred",
    "error_message", "label",
}


# Parts Google Benchmark appends that say how a benchmark ran, not what.
RUN_SETTINGS = ("iterations:", "repeats:", "min_time:", "manual_time", "real_time", "process_time")


def split_name(run_name):
    """(family, operation, side, args) of a conventional name, or None."""
    parts = run_name.split("/")
    if len(parts) < 3:
        return None
    args = [part for part in parts[3:] if not part.startswith(RUN_SETTINGS)]
    return parts[0], parts[1], parts[2], "/".join(args)


def read_runs(paths):
    """{(family, operation, args): {side: {"time": [...], counters...}}}"""
    runs = defaultdict(lambda: defaultdict(lambda: defaultdict(dict)))
    for path in paths:
        with open(path, encoding="utf-8") as file:
            report = json.load(file)
        for bench in report.get("benchmarks", []):
            if bench.get("run_type") != "iteration" or bench.get("error_occurred"):
                continue
            parts = split_name(bench["run_name"])
            if parts is None:
                continue
            family, operation, side, args = parts
            repetition = bench.get("repetition_index", 0)
            sample = runs[(family, operation, args)][side]
            scale = NANOSECONDS[bench.get("time_unit", "ns")]
            sample["time"][repetition] = bench["real_time"] * scale
            for key, value in bench.items():
                if key in STANDARD_FIELDS or key in DERIVED_COUNTERS:
                    continue
                if isinstance(value, (int, float)):
                    sample[key][repetition] = float(value)
    return runs


def show_time(nanoseconds):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if nanoseconds >= scale:
            return f"{nanoseconds / scale:.3g} {unit}"
    return f"{nanoseconds:.3g} ns"


def show_count(value):
    if abs(value) >= 1 << 20:
        return f"{value / (1 << 20):.3g} Mi"
    return f"{value:.4g}"


def paired_ratio(mine, theirs):
    """Median of the ratios of the repetitions both sides ran."""
    shared = sorted(set(mine) & set(theirs))
    ratios = [mine[r] / theirs[r] for r in shared if theirs[r] != 0]
    return statistics.median(ratios) if ratios else None


def table_rows(runs):
    rows = []
    for (family, operation, args), sides in sorted(runs.items()):
        label = operation + (f" {args}" if args else "")
        mine = sides.get("libzel")
        peers = [side for side in sorted(sides) if side != "libzel"]
        if mine is None:
            for peer in peers:
                rows.append((family, label, "-", f"{peer} {show_time(statistics.median(sides[peer]['time'].values()))}", "-"))
            continue
        mine_time = show_time(statistics.median(mine["time"].values()))
        if not peers:
            rows.append((family, label, mine_time, "-", "-"))
        for peer in peers:
            theirs = sides[peer]
            ratio = paired_ratio(mine["time"], theirs["time"])
            rows.append((family, label, mine_time,
                         f"{peer} {show_time(statistics.median(theirs['time'].values()))}",
                         f"{ratio:.2f}" if ratio is not None else "-"))
            for counter in sorted(set(mine) & set(theirs) - {"time"}):
                ratio = paired_ratio(mine[counter], theirs[counter])
                rows.append((family, f"{label} [{counter}]",
                             show_count(statistics.median(mine[counter].values())),
                             f"{peer} {show_count(statistics.median(theirs[counter].values()))}",
                             f"{ratio:.2f}" if ratio is not None else "-"))
        if not peers:
            for counter in sorted(set(mine) - {"time"}):
                rows.append((family, f"{label} [{counter}]",
                             show_count(statistics.median(mine[counter].values())), "-", "-"))
    return rows


def main():
    rows = [("family", "operation", "libzel", "peer", "ratio")] + table_rows(read_runs(sys.argv[1:]))
    widths = [max(len(row[i]) for row in rows) for i in range(5)]
    for index, row in enumerate(rows):
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")
        if index == 0:
            print("|" + "|".join("-" * (width + 2) for width in widths) + "|")


if __name__ == "__main__":
    main()
