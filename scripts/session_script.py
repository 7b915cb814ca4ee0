#!/usr/bin/env python3
"""Long scripts for scripts/batch-soak.sh, written to standard output.

usage: session_script.py recording TICKS [SEED [TIMES]]
                                                  a session as 'ruziveduz --record' writes one: TICKS ticks of a
                                                  user at work (pointer moved in bursts of one 'mouse' line per
                                                  tick, clicks on the buttons, check boxes, scroll bars dragged
                                                  through their values, long idle stretches), seeded; with TIMES,
                                                  the same session TIMES over, each after "Delete 100 Pts" until
                                                  no agent is left (memory that grows from one to the next is
                                                  memory the program does not give back)
       session_script.py video FRAMES AGENTS      AGENTS agents with every overlay on and the pointer circling
                                                  the drawing area, FRAMES ticks in all
"""
import random
import sys


def recording(ticks, seed, times=1):
    out = [
        f"# session_script.py recording {ticks} {seed} {times}: a user's session as 'ruziveduz --record' writes it",
        "# replay: ruziveduz-batch FILE, or in the window: ruziveduz --play FILE",
        "ppi 120",
    ]
    for time in range(times):
        agents = session(out, ticks, seed)
        if time + 1 < times:
            out.append("# the same session again, after deleting every agent")
            out += ["delete"] * (agents // 100)
    print("\n".join(out))


def session(out, ticks, seed):
    """Appends one session's lines to out; returns the agents left at its end."""
    rng = random.Random(seed)
    done = 0
    pending = 0  # steps run since the last line, written as one 'tick N' before the next action
    agents = 0
    x, y = 400, 300
    radius = {"mouse-radius": 50, "interakt-radius": 40}

    def step(n=1):
        nonlocal done, pending
        n = min(n, ticks - done)
        done += n
        pending += n

    def action(line):
        nonlocal pending
        if pending:
            out.append(f"tick {pending}" if pending > 1 else "tick")
            pending = 0
        out.append(line)

    while done < ticks:
        r = rng.random()
        if r < 0.3:  # the pointer moves for a while: one position a tick, sometimes off the drawing area
            tx, ty = rng.randint(-100, 900), rng.randint(-100, 700)
            n = rng.randint(20, 400)
            for i in range(1, n + 1):
                if done >= ticks:
                    break
                action(f"mouse {x + (tx - x) * i // n} {y + (ty - y) * i // n}")
                step()
            x, y = tx, ty
        elif r < 0.48:  # "Create Pts" a few times, keeping the crowd within a few thousand
            for _ in range(rng.randint(1, 8)):
                if agents < 3000:
                    action("create")
                    agents += 100
                step(rng.randint(0, 30))
        elif r < 0.63:  # "Delete 100 Pts", also with fewer than a hundred left (the error box)
            for _ in range(rng.randint(1, 6)):
                action("delete")
                agents = agents - 100 if agents >= 100 else agents
                step(rng.randint(0, 30))
        elif r < 0.68:  # the mouse released over "Attract/Repel"
            action("attract-repel")
        elif r < 0.76:
            action(f"{rng.choice(['swarming', 'cells', 'lines'])} {rng.choice(['on', 'off'])}")
        elif r < 0.84:  # a scroll bar dragged: every value on the way, a few ticks apart
            name = rng.choice(list(radius))
            target = rng.randint(5, 200)
            way = 1 if target > radius[name] else -1
            for value in range(radius[name] + way, target + way, way):
                action(f"{name} {value}")
                step(rng.randint(0, 3))
            radius[name] = target
        step(rng.randint(1, 1500) if rng.random() < 0.85 else rng.randint(1500, 8000))
    if pending:
        out.append(f"tick {pending}")
    return agents


def video(frames, agents):
    out = ["# session_script.py video: every overlay on, the pointer circling"]
    out += ["create"] * (agents // 100)
    out += ["cells on", "lines on", "swarming on"]
    done, lap = 0, 0
    points = [(400, 100), (650, 300), (400, 500), (150, 300)]
    while done < frames:
        n = min(50, frames - done)
        out.append("mouse %d %d" % points[lap % len(points)])
        out.append(f"tick {n}")
        done += n
        lap += 1
        if lap % 100 == 0:
            out.append("attract-repel")
    print("\n".join(out))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("recording", "video"):
        sys.exit(__doc__)
    if sys.argv[1] == "recording":
        recording(int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 1,
                  int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    else:
        video(int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 300)


if __name__ == "__main__":
    main()
