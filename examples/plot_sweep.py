#!/usr/bin/python3
"""Plots the polarisation at the last tick of a ruziveduz-sweep table against the interaction radius: the mean over
the replicates and its 95 % interval, one line per swarming setting.

    ruziveduz-sweep examples/radius_sweep.toml --out radius.csv
    /usr/bin/python3 examples/plot_sweep.py radius.csv radius.png"""
import argparse
import os
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")  # a file, no display
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

# Student's t at 97.5 % for 1 to 30 degrees of freedom; beyond, the normal 1.96 is within 2 % of it.
T975 = [12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160, 2.145, 2.131,
        2.120, 2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042]


def t975(df):
    return T975[df - 1] if df <= len(T975) else 1.96


def last_tick(table):
    """The rows of each run's last sample."""
    return table[table["tick"] == table.groupby("run")["tick"].transform("max")]


def summary(last, x, value):
    """Per setting and x: mean, the half-width of its 95 % interval (Student's t) and the number of runs."""
    grouped = last.groupby([*(["swarming"] if "swarming" in last else []), x])[value]
    out = grouped.agg(["mean", "std", "count"]).reset_index()
    t = np.array([t975(max(n - 1, 1)) for n in out["count"]])
    out["half"] = np.where(out["count"] > 1, t * out["std"] / np.sqrt(out["count"]), 0.0)
    return out


def plot(table, path, x="interakt-radius", value="polarisation"):
    last = last_tick(table)
    figures = summary(last, x, value)
    fig, ax = plt.subplots(figsize=(7, 4.5), constrained_layout=True)
    settings = figures.groupby("swarming") if "swarming" in figures else [(None, figures)]
    for setting, rows in settings:
        label = f"swarming {setting}" if setting is not None else value
        line = ax.plot(rows[x], rows["mean"], "o-", markersize=3, label=label)[0]
        ax.fill_between(rows[x], rows["mean"] - rows["half"], rows["mean"] + rows["half"],
                        color=line.get_color(), alpha=0.2)
    runs = last["run"].nunique()
    ticks = int(last["tick"].max())
    agents = int(last["agents"].max())
    ax.set_title(f"{agents} agents, {ticks} ticks, {runs} runs: mean and 95 % interval")
    ax.set_xlabel("InteraktionsRadius (pixels)" if x == "interakt-radius" else x)
    ax.set_ylabel(f"{value} at tick {ticks}")
    ax.grid(alpha=0.3)
    ax.legend()
    save(fig, path)
    return figures


def save(fig, path):
    """Writes the picture beside the target and renames it over the target only when complete, so a failed run
    leaves an existing file as it was."""
    target = os.path.realpath(path)
    fd, temporary = tempfile.mkstemp(prefix=".plot-", suffix=".png", dir=os.path.dirname(target))
    try:
        with os.fdopen(fd, "wb") as f:
            fig.savefig(f, dpi=100, format="png")
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temporary, os.stat(target).st_mode & 0o7777 if os.path.exists(target) else 0o666 & ~mask)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("table", help="the table ruziveduz-sweep wrote (CSV)")
    parser.add_argument("output", nargs="?", default="sweep.png", help="the PNG to write (default sweep.png)")
    parser.add_argument("--x", default="interakt-radius", help="the parameter along the x axis")
    parser.add_argument("--value", default="polarisation", help="the column to plot")
    args = parser.parse_args()
    table = pd.read_csv(args.table)
    for column in (args.x, args.value, "run", "tick"):
        if column not in table:
            sys.exit(f"plot_sweep.py: {args.table} has no column {column!r}")
    figures = plot(table, args.output, args.x, args.value)
    print(figures.drop(columns="std").to_string(index=False))


if __name__ == "__main__":
    main()
