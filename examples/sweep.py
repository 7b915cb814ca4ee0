#!/usr/bin/python3
"""Sweeps the neighbour radius ("InteraktionsRadius:") from 5 to 200 for 200 swarming agents, 500 ticks each,
and plots their mean speed and the share of agents that have neighbours.

    PYTHONPATH=build/release/python /usr/bin/python3 examples/sweep.py docs/sweep.png

(no PYTHONPATH needed once the package python3-ruziveduz is installed)."""
import argparse
import os
import tempfile

import matplotlib

matplotlib.use("Agg")  # a file, no display
import matplotlib.pyplot as plt
import numpy as np

import ruziveduz


def sweep(radii, ticks):
    speed, share = [], []
    for r in radii:
        sim = ruziveduz.Simulation()
        for _ in range(2):
            sim.create()  # a hundred agents a click
        sim.swarming, sim.interakt_radius = True, r
        sim.tick(ticks)
        st = sim.state()
        speed.append(np.hypot(st["vx"], st["vy"]).mean())
        share.append(sim.stats()["with_neighbours"] / len(st))
    return speed, share


def plot(radii, speed, share, path, ticks):
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(7, 5.5), constrained_layout=True)
    top.plot(radii, speed, "o-", color="tab:red", markersize=3)
    top.set_ylabel("mean speed (pixels per tick)")
    top.set_title(f"200 agents, {ticks} ticks each, swarming")
    bottom.plot(radii, np.asarray(share) * 100, "o-", color="tab:green", markersize=3)
    bottom.set_ylabel("agents with neighbours (%)")
    bottom.set_xlabel("InteraktionsRadius (pixels)")
    bottom.set_ylim(0, 100)
    for ax in (top, bottom):
        ax.grid(alpha=0.3)
    save(fig, path)


def save(fig, path):
    """Writes the picture beside the target and renames it over the target only when complete, so a failed run
    leaves an existing file as it was; through a symlink the file it points to is replaced."""
    target = os.path.realpath(path)
    if os.path.exists(target) and not os.path.isfile(target):
        fig.savefig(target, dpi=100, format="png")  # a device or a pipe: written in place
        return
    fd, temporary = tempfile.mkstemp(prefix=".sweep-", suffix=".png", dir=os.path.dirname(target))
    try:
        with os.fdopen(fd, "wb") as f:
            fig.savefig(f, dpi=100, format="png")
        if os.path.exists(target):
            os.chmod(temporary, os.stat(target).st_mode & 0o7777)
        else:
            os.chmod(temporary, 0o666 & ~current_umask())
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output", nargs="?", default="sweep.png", help="the PNG to write (default sweep.png)")
    parser.add_argument("--step", type=int, default=5, help="radius step from 5 to 200 (default 5)")
    parser.add_argument("--ticks", type=int, default=500, help="ticks per radius (default 500)")
    args = parser.parse_args()
    radii = list(range(5, 201, args.step))
    speed, share = sweep(radii, args.ticks)
    plot(radii, speed, share, args.output, args.ticks)
    for r, v, s in zip(radii, speed, share):
        print(f"interakt_radius={r:3d}  mean_speed={v:.4f}  with_neighbours={s:.1%}")


if __name__ == "__main__":
    main()
