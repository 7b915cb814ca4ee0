#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the release build (units,
# batch tool, the real window under Xvfb, the web page in headless chromium, lint), then the same
# units under address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release

echo "== sanitizer build (address + undefined behaviour) and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan
