#!/usr/bin/env bash
# Builds the soak program in a release build and runs it: memory and mean tick time over a long session.
# Usage: scripts/soak.sh [TICKS [AGENTS [REPORT_EVERY]]]   (defaults 1000000 1000 100000)
# BUILD_DIR picks the build directory (default build/rel).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/rel}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUZIVEDUZ_BENCH=ON >/dev/null
cmake --build "$build" --target soak -j2
exec "$build/bench/soak" "$@"
