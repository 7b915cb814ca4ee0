#!/usr/bin/env bash
# The web page's input storm (ctest's web.storm): checks that puppeteer-core is installed (scripts/setup.sh fetches it), then runs storm.mjs.
# usage: tests/web/storm.sh SITE_FOLDER   (RUZIVEDUZ_STORM_SECONDS, RUZIVEDUZ_STORM_SEED: see storm.mjs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install.sh" --check
exec node "$here/storm.mjs" "$@"
