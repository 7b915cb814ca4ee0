#!/usr/bin/env bash
# The browser tests' npm packages (puppeteer-core, pinned in package-lock.json) in tests/web/node_modules.
# puppeteer-core drives Debian's chromium; it downloads no browser.
#   tests/web/install.sh          installs them when missing or older than the lock file (scripts/setup.sh runs this)
#   tests/web/install.sh --check  only checks, fetching nothing: the tests run this, and fail with a clear message
set -euo pipefail
cd "$(dirname "$0")"

current() {
    [ -f node_modules/.package-lock.json ] && ! [ package-lock.json -nt node_modules/.package-lock.json ]
}

if [ "${1:-}" = --check ]; then
    if ! current; then
        echo "web tests: the node packages of tests/web/package-lock.json are missing or out of date in" \
            "tests/web/node_modules; run scripts/setup.sh (or tests/web/install.sh), which fetches them" >&2
        exit 1
    fi
    exit 0
fi
current && exit 0
if ! command -v npm >/dev/null; then
    # Debian's nodejs comes without npm; NodeSource's brings its own (and conflicts with Debian's npm,
    # which is why npm is not in scripts/packages.txt).
    echo "setup: installing Debian's npm" >&2
    if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends npm >&2
fi
echo "setup: installing the browser tests' node packages (npm ci in tests/web)"
npm ci --no-audit --no-fund --loglevel=error >&2
