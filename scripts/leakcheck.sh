#!/usr/bin/env bash
# Runs the desktop program under valgrind on a virtual display, creates agents, closes the window, and checks that everything was released.
# Usage: scripts/leakcheck.sh [PROGRAM]   (default build/release/bin/ruziveduz)
# Passes when the program ends with status 0 after its window is closed and valgrind finds no
# block definitely lost from a stack that runs through our own code. Blocks that Qt, fontconfig
# or the X libraries keep until exit (still reachable) are theirs and are not counted. The full
# valgrind report is kept in LOG_DIR (default: a fresh directory under /tmp), and its path printed.
# LEAK_PRELOAD names a library preloaded into the program (default: the build's valgrind timer
# shim, which lets valgrind run the program on machines that hide RDTSCP; see its source).
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/release/bin/ruziveduz}")
[ -x "$program" ] || { echo "leakcheck: no program at $program (build the target ruziveduz)" >&2; exit 2; }
for tool in xvfb-run Xvfb openbox xdotool valgrind; do
    command -v "$tool" >/dev/null || { echo "leakcheck: $tool is missing (scripts/setup.sh)" >&2; exit 2; }
done
if [ -z "${LEAK_PRELOAD:-}" ] && [ -f "$(dirname "$program")/../tests/reliability/libvalgrind_timer_shim.so" ]; then
    LEAK_PRELOAD=$(realpath "$(dirname "$program")/../tests/reliability/libvalgrind_timer_shim.so")
fi
log_dir=${LOG_DIR:-$(mktemp -d /tmp/ruziveduz-leakcheck.XXXXXX)}
mkdir -p "$log_dir"
rm -f "$log_dir"/valgrind.log.* "$log_dir"/status "$log_dir"/pid
export LEAK_PROGRAM=$program LEAK_LOG_DIR=$log_dir LEAK_PRELOAD=${LEAK_PRELOAD:-}

# Everything below runs on the virtual display that xvfb-run sets up and tears down.
set +e
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 120" bash -s <<'INNER'
set -u
cd "$LEAK_LOG_DIR"
openbox --sm-disable >wm.log 2>&1 &
wm=$!
LD_PRELOAD=${LEAK_PRELOAD:-} QT_QPA_PLATFORM=xcb QT_FONT_DPI=120 valgrind --leak-check=full --show-leak-kinds=definite \
    --errors-for-leak-kinds=definite --num-callers=40 --fullpath-after= --log-file=valgrind.log.%p \
    "$LEAK_PROGRAM" >program.out 2>program.err &
prog=$!
window=
for _ in $(seq 1 120); do # valgrind makes start-up slow
    window=$(xdotool search --onlyvisible --name '^RuziVeduz$' 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    kill -0 "$prog" 2>/dev/null || break
    sleep 0.5
done
if [ -z "$window" ]; then
    echo "leakcheck: the window never appeared" >&2
    kill "$prog" "$wm" 2>/dev/null
    exit 3
fi
sleep 1
# "Create Pts" three times (its centre in the 120-ppi layout), then the pointer over the agents
# and "Attract/Repel", so agents, neighbour lists and the tables all grow before the close.
for _ in 1 2 3; do
    xdotool mousemove --window "$window" 237 635 click 1
    sleep 1
done
xdotool mousemove --window "$window" 400 290
sleep 2
xdotool mousemove --window "$window" 500 635 click 1
sleep 2
xdotool windowactivate --sync "$window" key alt+F4
status=
for _ in $(seq 1 120); do
    if ! kill -0 "$prog" 2>/dev/null; then
        wait "$prog"
        status=$?
        break
    fi
    sleep 0.5
done
kill "$wm" 2>/dev/null
if [ -z "$status" ]; then
    echo "leakcheck: the program did not end after its window was closed" >&2
    kill "$prog" 2>/dev/null
    exit 4
fi
echo "$status" >status
echo "$prog" >pid
INNER
rc=$?
set -e
[ $rc -eq 0 ] || { echo "leakcheck: FAILED (display session ended with $rc); logs in $log_dir" >&2; exit 1; }

status=$(cat "$log_dir/status")
# One report per process: without a session bus, D-Bus forks a helper from the program, whose
# report only mirrors the heap at the fork. The program's own report is the one that counts.
log=$log_dir/valgrind.log
# A definite-loss record is ours when the code that asked for the block is ours: the frame right
# below the allocator (malloc, operator new, ...) lies in our sources or our binary. Blocks that
# a library allocates for itself, even when our call set it off (fontconfig's cache, say), are not.
ours=$(awk -v prog="$(basename "$program")" -v src="$PWD/src/" '
    /are definitely lost in loss record/ { inrec = 1; rec = $0 "\n"; mine = 0; frame = 0; next }
    inrec && /^==[0-9]+== *$/ { if (mine) printf "%s\n", rec; inrec = 0; next }
    inrec {
        rec = rec $0 "\n"
        if ($0 ~ /(at|by) 0x/) {
            ++frame
            if (frame == 2 && (index($0, src) || index($0, "/" prog ")"))) mine = 1
        }
    }
' "$log.$(cat "$log_dir/pid")")
summary=$(grep -hE "definitely lost:|indirectly lost:|still reachable:|ERROR SUMMARY" "$log.$(cat "$log_dir/pid")" | sed 's/^==[0-9]*== *//')
echo "leakcheck: program exit status $status"
echo "$summary"
echo "leakcheck: valgrind reports in $log.*"
if [ "$status" != 0 ]; then
    echo "leakcheck: FAILED: exit status $status" >&2
    exit 1
fi
if [ -n "$ours" ]; then
    echo "leakcheck: FAILED: blocks definitely lost from our code:" >&2
    echo "$ours" >&2
    exit 1
fi
echo "leakcheck: passed"
