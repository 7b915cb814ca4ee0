#!/usr/bin/env bash
# ruziveduz-batch under a real limit on its address space: 40,000 agents in the band need more for their neighbour
# lists than 244 MB allow, 10,000 do not. (The limits that show this lie in a band, 236 to 253 MB on this build,
# between one where the ticks at 10,000 run out too, after the tables the pass keeps from 40,000, and one where
# "Create Pts" runs out before the 40,000th agent or the ticks at 40,000 do not; 244 lies in its middle.) Each tick that runs out says "error: Out of memory" once and leaves the rest of
# its command's steps out; the labels keep their counts; after "Delete 100 Pts" the ticks run again; exit status 0.
# Usage: batch_memory_limit.sh RUZIVEDUZ_BATCH
set -euo pipefail
batch=$1
dir=$(mktemp -d /tmp/ruziveduz-memlimit.XXXXXX)
trap 'rm -rf "$dir"' EXIT
{
    for _ in $(seq 1 400); do echo create; done
    echo "tick 2"
    echo labels
    echo "tick 3"
    for _ in $(seq 1 300); do echo delete; done
    echo "tick 3"
    echo labels
    echo stats
} >"$dir/script.txt"
set +e
# One malloc arena: the address space the allocator reserves must not depend on which thread of
# the neighbour pass allocated first.
( ulimit -v 244000; MALLOC_ARENA_MAX=1 "$batch" "$dir/script.txt" >"$dir/out" 2>"$dir/err" )
status=$?
set -e
fail() {
    echo "batch_memory_limit: $1" >&2
    echo "--- standard output:" >&2; cat "$dir/out" >&2
    echo "--- standard error:" >&2; cat "$dir/err" >&2
    exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$(cat "$dir/err")" = "$(printf 'error: Out of memory\nerror: Out of memory')" ] \
    || fail "expected one 'error: Out of memory' for each of the two tick commands that ran out, nothing else"
expected=$(printf '%s\n' "count=40000 mouse-radius=50 interakt-radius=40" "count=10000 mouse-radius=50 interakt-radius=40")
[ "$(head -n 2 "$dir/out")" = "$expected" ] || fail "the labels do not show the counts"
# Two failed steps (counted: each ran until memory ran out) and the three after the deletes.
grep -q "^tick=5 agents=10000 " "$dir/out" || fail "the ticks after the deletes did not all run"
echo "batch_memory_limit: passed"
