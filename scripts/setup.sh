#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are not installed yet, then the
# node packages of the browser tests (tests/web/install.sh) and of the page's build (uPlot,
# src/web/vendor/install.sh): everything the tests and builds need is fetched here, so that no test
# or build fetches anything.
set -euo pipefail
cd "$(dirname "$0")/.."

install_node_packages() {
    if command -v node >/dev/null; then
        tests/web/install.sh
        src/web/vendor/install.sh
    else
        echo "setup: node missing: the browser tests' and the page's packages are left out" >&2
    fi
}

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' scripts/packages.txt)
missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all ${#wanted[@]} required packages are installed"
    install_node_packages
    exit 0
fi

echo "setup: installing ${#missing[@]} missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif command -v sudo >/dev/null; then
    SUDO=(sudo)
else
    echo "setup: need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_node_packages
echo "setup: done"
