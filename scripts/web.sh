#!/usr/bin/env bash
# RuziVeduz in the browser: installs what is missing, builds the page (WebAssembly, Debian's emscripten; one build
# on one thread, one with threads) into build/web/site and serves it on 127.0.0.1, cross-origin isolated.
# usage: scripts/web.sh [--build-only] [--port N] [--not-isolated]
#   --build-only    only build; the folder of the page is the last line printed
#   --port N        serve on port N (default: a free port, printed)
#   --not-isolated  serve without the isolation headers, as most servers do: the page runs on one thread
set -euo pipefail
cd "$(dirname "$0")/.."

build_only=false
port=0
isolation=()
while [ $# -gt 0 ]; do
    case "$1" in
    --build-only) build_only=true ;;
    --port)
        [ $# -ge 2 ] || { echo "web.sh: --port needs a number" >&2; exit 2; }
        port=$2
        shift
        ;;
    --port=*) port=${1#--port=} ;;
    --not-isolated) isolation=(--not-isolated) ;;
    -h | --help)
        sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "web.sh: unknown argument '$1' (try --help)" >&2
        exit 2
        ;;
    esac
    shift
done
case "$port" in
'' | *[!0-9]*) echo "web.sh: --port must be a number from 0 to 65535, not '$port'" >&2; exit 2 ;;
esac
if [ "$port" -gt 65535 ]; then
    echo "web.sh: --port must be a number from 0 to 65535, not '$port'" >&2
    exit 2
fi

scripts/setup.sh >&2
# Where the node on PATH is not Debian's, emcc finds its JavaScript modules only through NODE_PATH
# (the web preset sets it for the build).
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)" >&2
site=$PWD/build/web/site

# What a visitor's browser fetches, as any web server that compresses sends it: the page with one of its two
# builds, the one-thread build anywhere, the threads build where the page is served cross-origin isolated.
weigh() {
    local total=0 f gz
    for f in "$@"; do
        gz=$(gzip -9 -c "$f" | wc -c)
        total=$((total + gz))
        printf 'web: %-26s %8d bytes, %7d gzipped\n' "$(basename "$f")" "$(stat -c %s "$f")" "$gz" >&2
    done
    weight=$total
}
weigh "$site"/index.html "$site"/ruziveduz.svg
page=$weight
weigh "$site"/ruziveduz.js "$site"/ruziveduz.wasm
printf 'web: the page weighs %d bytes gzipped on one thread\n' $((page + weight)) >&2
weigh "$site"/ruziveduz-threads.js "$site"/ruziveduz-threads.worker.js "$site"/ruziveduz-threads.wasm
printf 'web: the page weighs %d bytes gzipped with threads (cross-origin isolated)\n' $((page + weight)) >&2
# The statistics panel's charts, fetched by the page only when the panel first shows.
for f in "$site"/uPlot.iife.min.js "$site"/uPlot.min.css; do
    printf 'web: %-26s %8d bytes, %7d gzipped (with the statistics panel)\n' "$(basename "$f")" "$(stat -c %s "$f")" \
        "$(gzip -9 -c "$f" | wc -c)" >&2
done

if $build_only; then
    echo "$site"
    exit 0
fi
exec node src/web/serve.mjs "$site" "$port" "${isolation[@]}"
