#!/usr/bin/env bash
# The batch tool's frame and the real window's drawing area under Xvfb agree pixel for pixel, at 120 and 96 ppi.
# Usage: batch_matches_window.sh RUZIVEDUZ RUZIVEDUZ_BATCH WORKDIR
set -euo pipefail
program=$1 batch=$2 work=$3
mkdir -p "$work"
display=:$((90 + RANDOM % 400))
status=0
for ppi in 120 96; do
    Xvfb "$display" -screen 0 1280x1024x24 -dpi "$ppi" -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
    # No window manager: the window stands at (0, 0) without a frame, as its layout places it.
    DISPLAY=$display QT_FONT_DPI=$ppi "$program" >/dev/null 2>&1 &
    window=$!
    sleep 3
    DISPLAY=$display xwd -root -silent >"$work/screen$ppi.xwd"
    kill "$window" "$xvfb"
    wait "$window" "$xvfb" 2>/dev/null || true
    offset=$(((10 * ppi * 2 + 120) / 240))
    width=$(((800 * ppi * 2 + 120) / 240))
    height=$(((600 * ppi * 2 + 120) / 240))
    convert "$work/screen$ppi.xwd" -crop "${width}x${height}+${offset}+${offset}" +repage "$work/window$ppi.png"
    printf 'tick\npng %s\n' "$work/batch$ppi.png" | "$batch" --ppi "$ppi"
    differ=$(compare -metric AE "$work/window$ppi.png" "$work/batch$ppi.png" null: 2>&1 || true)
    echo "ppi $ppi: drawing area ${width}x${height} at ($offset, $offset), pixels that differ: $differ"
    [ "$differ" = "0" ] || status=1
done
exit $status
