#!/usr/bin/env bash
# Builds the desktop program and the input storm in the sanitizer build and runs a storm of real X input against it.
# Usage: scripts/storm.sh [SECONDS [SEED]]   (defaults: 600 seconds, a fresh seed, printed)
# BUILD_DIR picks the build directory (default build/asan, the asan preset). The logs stay in
# RUZIVEDUZ_STORM_DIR when it is set. Needs a quiet machine: under heavy load the sanitizer build
# answers slowly, and the storm waits for it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/asan}
cmake --preset asan -B "$build" >/dev/null
cmake --build "$build" --target ruziveduz desktop_input_storm -j2
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}
export RUZIVEDUZ_STORM_SECONDS=${1:-600}
[ $# -lt 2 ] || export RUZIVEDUZ_STORM_SEED=$2
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/tests/desktop/desktop_input_storm" "$build/bin/ruziveduz"
