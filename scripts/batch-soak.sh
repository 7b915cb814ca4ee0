#!/usr/bin/env bash
# Long runs of ruziveduz-batch by hand, its resident memory sampled as it goes: a recorded session of an hour replayed,
# or a long video written (then its frames counted with ffprobe).
# Usage: scripts/batch-soak.sh replay [TICKS [SEED [TIMES]]]  (default 216000 ticks: an hour at 60 ticks a second;
#                                                             TIMES: the same session over again, see session_script.py)
#        scripts/batch-soak.sh video [FRAMES [AGENTS [EXT]]]  (default 100000 frames, 300 agents, mp4)
# Environment: BUILD_DIR (default build/release, the release preset), EVERY (seconds between samples, default 30),
# PPI (--ppi for the run: the frame size; default the tool's 120, 800 x 600),
# RUZIVEDUZ_SOAK_DIR (where the script and the video go; default a fresh folder under /tmp, removed at the end
# unless KEEP=1).
# One line per sample: seconds since the start, the program's CPU seconds (user + system, all its threads), VmRSS
# and VmHWM in KiB, the load average.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
    sed -n '4,10s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
[ $# -ge 1 ] || usage
mode=$1
shift
build=${BUILD_DIR:-build/release}
every=${EVERY:-30}
work=${RUZIVEDUZ_SOAK_DIR:-$(mktemp -d /tmp/ruziveduz-soak.XXXXXX)}
mkdir -p "$work"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target ruziveduz-batch -j2 >/dev/null
batch=$build/bin/ruziveduz-batch
script=$work/session.txt

case "$mode" in
replay)
    ticks=${1:-216000}
    seed=${2:-1}
    times=${3:-1}
    python3 scripts/session_script.py recording "$ticks" "$seed" "$times" >"$script"
    args=("$script")
    what="replay of a recorded session of $ticks ticks (seed $seed), $times time(s)"
    ;;
video)
    frames=${1:-100000}
    agents=${2:-300}
    video=$work/soak.${3:-mp4}
    python3 scripts/session_script.py video "$frames" "$agents" >"$script"
    args=(--video "$video" ${PPI:+--ppi "$PPI"} "$script")
    what="video $video of $frames frames, $agents agents"
    ;;
*) usage ;;
esac

echo "batch soak: $what; script $(wc -l <"$script") lines; samples every $every s"
printf '%8s %8s %12s %12s  %s\n' seconds 'CPU s' 'VmRSS KiB' 'VmHWM KiB' 'load average'
start=$(date +%s)
"$batch" "${args[@]}" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
hz=$(getconf CLK_TCK)
sample() {
    local rss hwm cpu
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 0
    hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 0
    # utime and stime, fields 14 and 15 (the name in parentheses has no space here)
    cpu=$(awk -v hz="$hz" '{printf "%.0f", ($14 + $15) / hz}' "/proc/$pid/stat" 2>/dev/null) || return 0
    [ -n "$rss" ] || return 0
    printf '%8d %8s %12s %12s  %s\n' $(($(date +%s) - start)) "$cpu" "$rss" "$hwm" "$(cut -d' ' -f1-3 /proc/loadavg)"
}
sleep 2
while kill -0 "$pid" 2>/dev/null; do
    sample
    for _ in $(seq "$every"); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 1
    done
done
status=0
wait "$pid" || status=$?
echo "batch soak: ended with status $status after $(($(date +%s) - start)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "batch soak: $(grep -c '^error: ' "$work/err.txt" || true) error lines on standard error (the error box's messages)"
grep -v '^error: ' "$work/err.txt" | tail -n 5 || true
if [ "$mode" = video ] && [ "$status" -eq 0 ]; then
    counted=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets,codec_name,width,height \
        -of csv=p=0 "$video")
    echo "ffprobe: codec,width,height,frames = $counted (expected $frames frames); $(du -h "$video" | cut -f1)"
fi
if [ "${KEEP:-0}" != 1 ] && [ -z "${RUZIVEDUZ_SOAK_DIR:-}" ]; then
    rm -rf "$work"
fi
exit "$status"
