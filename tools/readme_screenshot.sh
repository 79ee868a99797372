#!/usr/bin/env bash
# Makes docs/screenshot.png, the picture at the top of the README: the card
# list of six made-up cards (docs/screenshot-cards.csv), drawn by the
# headless backend of the programs in BUILD (default: build).
#
# usage: tools/readme_screenshot.sh [BUILD]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'key RETURN\nkey F10\nkey RETURN\n' >create
RUFELI_VIDEO=headless RUFELI_SCRIPT=create "$build/orneka" >/dev/null
"$build/orneka-cards" import --format csv "$here/docs/screenshot-cards.csv"
printf 'key F1\nshot %s\nkey F10\nkey F10\nkey RETURN\n' "$here/docs/screenshot.png" >shot
RUFELI_VIDEO=headless RUFELI_SCRIPT=shot "$build/orneka" >/dev/null
echo "made $here/docs/screenshot.png"
