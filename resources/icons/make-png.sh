#!/usr/bin/env bash
# Renders the committed PNG sizes of the application icon from ruziveduz.svg (needs rsvg-convert, Debian librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" ruziveduz.svg -o "ruziveduz-$size.png"
done
