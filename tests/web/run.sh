#!/usr/bin/env bash
# The web page's browser tests (ctest's web.page): checks that puppeteer-core is installed (scripts/setup.sh fetches it), then runs page_test.mjs.
# usage: tests/web/run.sh SITE_FOLDER RUZIVEDUZ_BATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install.sh" --check
exec node "$here/page_test.mjs" "$@"
