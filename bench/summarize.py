#!/usr/bin/env python3
"""Turns tick_bench's JSON output into the tables of bench/README.md."""
import json
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
tick, passes, even, pairwise, stages, floors = {}, {}, {}, {}, {}, {}
for r in runs:
    name = r["name"]
    args = dict(p.split(":") for p in name.split("/")[1:] if ":" in p)
    key = (int(args["agents"]), int(args["mode"]))
    tables = {"BM_Tick": tick, "BM_NeighborPass": passes, "BM_TickEven": even, "BM_PairwisePass": pairwise,
              "BM_TickStages": stages, "BM_ListFloor": floors}
    tables[name.split("/")[0]][key] = r


def ms(r, key="real_time"):
    return r[key] if r["time_unit"] == "ms" else r[key] / 1e6


def cpu(r):
    return ms(r, "cpu_time")


print("| agents | literal tick ms | fast tick ms (2 threads) | fast tick ms (1 thread) | ratio 2T | ratio 1T | CPU ms literal / fast 1T (ratio) | ticks/s literal | ticks/s fast 2T | Neighbors entries | allocs/tick fast | bytes/tick fast | lists held/raw fast | peak heap MB fast |")
print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for n in sorted({k[0] for k in tick}):
    lit, f2, f1 = tick.get((n, 0)), tick.get((n, 1)), tick.get((n, 2))
    if lit:  # beyond 20,000 agents the literal tick is not run
        literal = (f"{ms(lit):.2f} | {ms(f2):.2f} | {ms(f1):.2f} | {ms(lit) / ms(f2):.1f}x | {ms(lit) / ms(f1):.1f}x "
                   f"| {cpu(lit):.2f} / {cpu(f1):.2f} ({cpu(lit) / cpu(f1):.1f}x) | {1000 / ms(lit):.0f}")
    else:
        literal = f"- | {ms(f2):.2f} | {ms(f1):.2f} | - | - | - / {cpu(f1):.2f} | -"
    print(f"| {n:,} | {literal} | {1000 / ms(f2):.0f} | {f2['entries']:,.0f} | {f2['allocs/tick']:.1f} | {f2['bytes/tick']:,.0f} "
          f"| {f2['lists/raw']:.3f} | {f2['peak_heap_MB']:.1f} |")
print()
print("| agents | Neighbors entries | pass ms (2 threads) | ns/entry (2 threads) | pass ms (1 thread) | ns/entry (1 thread) | 1T/2T | ns/entry (1 thread, CPU time) |")
print("|---:|---:|---:|---:|---:|---:|---:|---:|")
for n in sorted({k[0] for k in passes}):
    p2, p1 = passes[(n, 1)], passes[(n, 2)]
    e = p2["entries"]
    print(f"| {n:,} | {e:,.0f} | {ms(p2):.2f} | {ms(p2) * 1e6 / e:.2f} | {ms(p1):.2f} | {ms(p1) * 1e6 / e:.2f} | {ms(p1) / ms(p2):.2f} "
          f"| {cpu(p1) * 1e6 / e:.2f} |")
print()
print("| agents (even) | threads | fast tick ms | ticks/s | Neighbors entries | allocs/tick | lists held/raw | peak heap MB |")
print("|---:|---:|---:|---:|---:|---:|---:|---:|")
for (n, m), r in sorted(even.items()):
    print(f"| {n:,} | {2 if m == 1 else 1} | {ms(r):.1f} | {1000 / ms(r):.1f} | {r['entries']:,.0f} | {r['allocs/tick']:.1f} | {r['lists/raw']:.3f} | {r['peak_heap_MB']:.1f} |")
print()
print("| agents | careful pairwise pass ms (CPU) | fast tick ms, 1 thread (CPU) | whole fast tick against the pairwise pass, CPU |")
print("|---:|---:|---:|---:|")
for (n, m), r in sorted(pairwise.items()):
    f1 = tick.get((n, 2))
    if f1:
        print(f"| {n:,} | {ms(r):.1f} ({cpu(r):.1f}) | {ms(f1):.2f} ({cpu(f1):.2f}) | {cpu(r) / cpu(f1):.1f}x |")
print()
steps = [("neighbors_ms", "neighbours"), ("move_ms", "moving"), ("mark_ms", "marking"), ("cells_ms", "grid picture"),
         ("lines_ms", "lines"), ("discs_ms", "discs"), ("show_ms", "copy to the window")]
print("| agents | threads | tick ms | " + " | ".join(f"{label} ms" for _, label in steps) + " |")
print("|---:|---:|---:|" + "---:|" * len(steps))
for (n, m), r in sorted(stages.items()):
    print(f"| {n:,} | {2 if m == 1 else 1} | {ms(r):.2f} | " + " | ".join(f"{r[key]:.2f}" for key, _ in steps) + " |")
print()
print("| agents | list entries written | floor ms | floor GB/s | pass ms (1 thread) | pass/floor | floor CPU ms | pass CPU ms | pass/floor, CPU |")
print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for (n, m), r in sorted(floors.items()):
    print(f"| {n:,} | {r['entries']:,.0f} | {r['floor_ms']:.2f} | {r['floor_GB/s']:.1f} | {r['pass_ms']:.2f} | {r['pass/floor']:.1f}x "
          f"| {r['floor_cpu_ms']:.2f} | {r['pass_cpu_ms']:.2f} | {r['pass/floor_cpu']:.1f}x |")
