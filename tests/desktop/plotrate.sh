#!/usr/bin/env bash
# Ticks per second of the real window with the statistics window shown and hidden, alternating in
# one run on a virtual display at 120 ppi (room for both windows side by side), every check box ticked.
# usage: tests/desktop/plotrate.sh BUILD_DIR [AGENTS [SECONDS [ROUNDS]]]
set -euo pipefail
build=${1:?build directory}
agents=${2:-20000}
seconds=${3:-4}
rounds=${4:-7}
tool=$build/tests/desktop/desktop_plotrate

exec 3< <(Xvfb -displayfd 1 -screen 0 1700x1000x24 -dpi 120 -nolisten tcp 2>/dev/null & echo $!)
read -r xvfb <&3
read -r display <&3
export DISPLAY=:$display
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do xdotool get_desktop >/dev/null 2>&1 && break; sleep 0.1; done

QT_QPA_PLATFORM=xcb QT_FONT_DPI=120 "$tool" "$agents" "$seconds" "$rounds"
