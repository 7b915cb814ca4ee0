#!/usr/bin/env bash
# Resident memory against the number of agents made by "Create Pts": one process per crowd size, each limited to
# LIMIT_KIB of address space (default 4 GB) so that a size too big for the machine fails rather than swamps it.
# Usage: scripts/crowd-memory.sh [WARMUP_TICKS [TICKS_PER_CLICK [AGENTS...]]]
#        (defaults 10, 0, and 1000 2000 5000 10000 20000 40000 60000 80000 100000)
# BUILD_DIR picks the build directory (default build/bench, the bench preset). Prints the load
# average before and after, since the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/bench}
warmup=${1:-10}
per_click=${2:-0}
shift $(( $# > 2 ? 2 : $# ))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 2000 5000 10000 20000 40000 60000 80000 100000)
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target crowd_memory -j2 >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in "${sizes[@]}"; do
    ( ulimit -v "${LIMIT_KIB:-4000000}"; "$build/bench/crowd_memory" "$n" "$warmup" "$per_click" ) \
        || echo "agents=$n: failed (status $?)"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
