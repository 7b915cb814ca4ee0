#!/usr/bin/env bash
# Builds the soak program in a release build and runs it: memory and mean tick time over a long session.
# Usage: scripts/soak.sh [TICKS [AGENTS [REPORT_EVERY]]]   (defaults 1000000 1000 100000)
# BUILD_DIR picks the build directory (default build/bench, the bench preset).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/bench}
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target soak -j2
exec "$build/bench/soak" "$@"
