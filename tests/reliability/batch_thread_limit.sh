#!/usr/bin/env bash
# ruziveduz-batch where the system refuses every new thread (a limit of one process for its user): the neighbour pass and
# the movement run their helper's share on the calling thread, with no error shown and every result as with the helper.
# Needs root, to run the program as a user of its own whose limit nothing else uses up (root itself is never limited).
# Usage: batch_thread_limit.sh RUZIVEDUZ_BATCH   (exit status 77: skipped)
set -euo pipefail
batch=$1
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "batch_thread_limit: skipped (needs root and setpriv)"
    exit 77
fi
dir=$(mktemp -d /tmp/ruziveduz-threadlimit.XXXXXX)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
# 5,000 agents: the pass and the movement both split in two.
{
    for _ in $(seq 1 50); do echo create; done
    printf 'mouse 400 300\ntick 20\nstate\ninterakt-radius 200\nattract-repel\ntick 5\nstate\nstats\n'
} >"$dir/script.txt"
chmod 644 "$dir/script.txt"
"$batch" "$dir/script.txt" >"$dir/free.out" 2>"$dir/free.err"
set +e
(ulimit -u 1 && exec setpriv --reuid=65534 --regid=65534 --clear-groups "$batch" "$dir/script.txt" >"$dir/limited.out" 2>"$dir/limited.err")
status=$?
set -e
fail() {
    echo "batch_thread_limit: $1" >&2
    echo "--- standard error with the limit:" >&2; cat "$dir/limited.err" >&2
    exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status with the limit"
[ ! -s "$dir/free.err" ] && [ ! -s "$dir/limited.err" ] || fail "something on standard error"
cmp -s "$dir/free.out" "$dir/limited.out" || fail "the output differs from the run with the helper thread"
# The limit really refused threads: a second thread for the same user is not to be had.
(ulimit -u 1 && exec setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '(true) &' 2>/dev/null) &&
    fail "the limit refuses no process, so it shows nothing"
echo "batch_thread_limit: $(grep -c . "$dir/free.out") lines of output alike, with and without a helper thread"
