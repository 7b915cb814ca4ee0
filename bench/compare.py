#!/usr/bin/env python3
"""Side-by-side table of Google Benchmark JSON runs: LABEL=FILE[,FILE...] per variant; each cell the
median (and least) wall time over that variant's files, in the benchmark's unit, plus CPU time."""
import json
import statistics
import sys


def load(files):
    out = {}
    for f in files:
        for b in json.load(open(f))["benchmarks"]:
            out.setdefault(b["name"], []).append((b["real_time"], b["cpu_time"], b.get("time_unit", "ns")))
    return out


variants = []
for arg in sys.argv[1:]:
    label, files = arg.split("=", 1)
    variants.append((label, load(files.split(","))))
names = [n for n in variants[0][1]]
head = "| benchmark | " + " | ".join(f"{l} wall median (least) | {l} CPU median" for l, _ in variants) + " | ratio |"
print(head)
print("|---" + "|---:" * (2 * len(variants) + 1) + "|")
for n in names:
    cells, meds = [], []
    for _, data in variants:
        runs = data.get(n, [])
        if not runs:
            cells += ["-", "-"]
            meds.append(None)
            continue
        wall = [r[0] for r in runs]
        cpu = [r[1] for r in runs]
        unit = runs[0][2]
        meds.append(statistics.median(wall))
        cells += [f"{statistics.median(wall):.3f} ({min(wall):.3f}) {unit}", f"{statistics.median(cpu):.3f}"]
    ratio = f"{meds[0] / meds[-1]:.2f}" if meds[0] and meds[-1] else "-"
    short = n.replace("/iterations", "").split("/real_time")[0]
    print(f"| {short} | " + " | ".join(cells) + f" | {ratio} |")
