#!/usr/bin/env bash
# The web page's browser tests (ctest's web.page, web.share and web.plot): checks that puppeteer-core is installed
# (scripts/setup.sh fetches it), then runs one test file.
# usage: tests/web/run.sh TEST.mjs SITE_FOLDER RUZIVEDUZ_BATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install.sh" --check
test=$1
shift
exec node "$here/$test" "$@"
