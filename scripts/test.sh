#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the release build (units,
# batch tool, the real window under Xvfb, the web page in headless chromium, lint), then all of it
# again under address and undefined-behaviour sanitizers, with a longer storm of real input against
# the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release
# The input storm's seed and what it did, also when it passed (ctest shows output only on failure).
grep -h "^input storm" build/release/Testing/Temporary/LastTest.log || true

echo "== sanitizer build (address + undefined behaviour) and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan
grep -h "^input storm" build/asan/Testing/Temporary/LastTest.log || true
