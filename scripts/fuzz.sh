#!/usr/bin/env bash
# Builds the libFuzzer target for ruziveduz-batch's script reader with clang 14 and fuzzes it.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60)
# New inputs go to build/fuzz/corpus (the seed corpus in fuzz/corpus is only read); crash, hang
# and leak files go to build/fuzz/artifacts. Replay one with build/fuzz/fuzz/batch_script_replay FILE.
# BUILD_DIR picks the build directory (default build/fuzz); extra libFuzzer flags go in FUZZ_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${BUILD_DIR:-build/fuzz}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target batch_script_fuzzer batch_script_replay -j2
mkdir -p "$build/corpus" "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# A script may be long, but 4 KiB covers every command many times; 10 s for one input is a hang.
# shellcheck disable=SC2086
exec "$build/fuzz/batch_script_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -dict=fuzz/batch.dict -artifact_prefix="$build/artifacts/" -print_final_stats=1 ${FUZZ_FLAGS:-} \
    "$build/corpus" fuzz/corpus
