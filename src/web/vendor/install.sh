#!/usr/bin/env bash
# What the page takes from npm at build time (uPlot, pinned in package-lock.json) into src/web/vendor/node_modules;
# the web build copies it into the site, so the page fetches nothing from elsewhere at run time.
#   src/web/vendor/install.sh          installs it when missing or older than the lock file (scripts/setup.sh runs this)
#   src/web/vendor/install.sh --check  only checks, fetching nothing
set -euo pipefail
cd "$(dirname "$0")"

current() {
    [ -f node_modules/.package-lock.json ] && ! [ package-lock.json -nt node_modules/.package-lock.json ]
}

if [ "${1:-}" = --check ]; then
    if ! current; then
        echo "web: the node packages of src/web/vendor/package-lock.json are missing or out of date in" \
            "src/web/vendor/node_modules; run scripts/setup.sh (or src/web/vendor/install.sh), which fetches them" >&2
        exit 1
    fi
    exit 0
fi
current && exit 0
if ! command -v npm >/dev/null; then
    # Debian's nodejs comes without npm (see tests/web/install.sh).
    echo "setup: installing Debian's npm" >&2
    if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends npm >&2
fi
echo "setup: installing the page's node packages (npm ci in src/web/vendor)"
npm ci --no-audit --no-fund --loglevel=error >&2
