#!/usr/bin/env bash
# The web page's browser tests (ctest's web.page): installs puppeteer-core when missing, then runs page_test.mjs.
# usage: tests/web/run.sh SITE_FOLDER RUZIVEDUZ_BATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install.sh"
exec node "$here/page_test.mjs" "$@"
