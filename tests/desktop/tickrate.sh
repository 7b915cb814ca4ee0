#!/usr/bin/env bash
# Ticks per second of the real window at 120 ppi on a virtual display, for each number of agents
# given (0, 100 and 1000 when none is); RUZIVEDUZ_TICKRATE_CHECKS=all ticks every check box.
# usage: tests/desktop/tickrate.sh BUILD_DIR [SECONDS [AGENTS...]]
set -euo pipefail
build=${1:?build directory}
seconds=${2:-5}
shift $(($# < 2 ? $# : 2))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(0 100 1000)
tool=$build/tests/desktop/desktop_tickrate

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -dpi 120 -nolisten tcp 2>/dev/null & echo $!)
read -r xvfb <&3
read -r display <&3
export DISPLAY=:$display
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do xdotool get_desktop >/dev/null 2>&1 && break; sleep 0.1; done

for agents in "${counts[@]}"; do
    QT_QPA_PLATFORM=xcb QT_FONT_DPI=120 "$tool" "$agents" "$seconds" ${RUZIVEDUZ_TICKRATE_CHECKS:-} 2>/dev/null
done
