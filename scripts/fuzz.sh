#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 and fuzzes them one after the other: the batch tool's
# script reader (batch) and the outputs scripts write into a private folder (output).
# Usage: scripts/fuzz.sh [SECONDS [TARGET]]   (SECONDS for each target, default 60; TARGET batch or output,
# default both)
# New inputs go to build/fuzz/corpus and build/fuzz/output-corpus (the seed corpora in fuzz/corpus and
# fuzz/output_corpus are only read); crash, hang and leak files go to build/fuzz/artifacts. Replay one with
# build/fuzz/fuzz/batch_script_replay FILE (or output_script_replay).
# BUILD_DIR picks the build directory (default build/fuzz); extra libFuzzer flags go in FUZZ_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=${2:-batch output}
build=$(realpath -m "${BUILD_DIR:-build/fuzz}") # absolute: the outputs' target works in a folder of its own
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target batch_script_fuzzer batch_script_replay output_script_fuzzer output_script_replay -j2
mkdir -p "$build/corpus" "$build/output-corpus" "$build/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for target in $targets; do
    case $target in
        batch) fuzzer=batch_script_fuzzer corpus=("$build/corpus" "$PWD/fuzz/corpus") ;;
        output) fuzzer=output_script_fuzzer corpus=("$build/output-corpus" "$PWD/fuzz/output_corpus") ;;
        *) echo "scripts/fuzz.sh: unknown target '$target' (batch or output)" >&2; exit 2 ;;
    esac
    # A script may be long, but 4 KiB covers every command many times; 10 s for one input is a hang.
    # shellcheck disable=SC2086
    "$build/fuzz/$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -dict="$PWD/fuzz/batch.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1 ${FUZZ_FLAGS:-} \
        "${corpus[@]}"
done
