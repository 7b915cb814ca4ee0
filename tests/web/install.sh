#!/usr/bin/env bash
# Installs the browser tests' npm packages (puppeteer-core, pinned in package-lock.json) into tests/web/node_modules
# when they are missing or older than the lock file. puppeteer-core drives Debian's chromium; it downloads no browser.
set -euo pipefail
cd "$(dirname "$0")"

if ! command -v npm >/dev/null; then
    # Debian's nodejs comes without npm; NodeSource's brings its own.
    echo "web tests: installing Debian's npm" >&2
    if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends npm >&2
fi
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error >&2
fi
