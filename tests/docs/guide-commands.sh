#!/usr/bin/env bash
# Runs the commands of docs/packages.md as they are written, in a clean clone of the sources with the build beside
# it, then starts the viewer that they make on a camera that sees the sheet they make, and waits until the package's
# script has found its marker.
#   tests/docs/guide-commands.sh SOURCES BUILD       (on a display: scripts/with-display.sh)
set -euo pipefail

sources=$1 build=$(realpath "$2")
work=$(mktemp -d)
trap 'kill "${viewer-}" 2>/dev/null || true; rm -rf "$work"' EXIT

git clone --quiet "$sources" "$work/checkout"
ln -s "$build" "$work/checkout/build"
cd "$work/checkout"

# The blocks fenced as "sh", in order.
awk '/^```sh$/ { inside = 1; next } /^```$/ { inside = 0 } inside' docs/packages.md >"$work/commands.sh"
[[ -s $work/commands.sh ]] || { echo "The guide has no commands." >&2; exit 1; }
bash -euo pipefail "$work/commands.sh"

NQ_CAMERAS=$PWD/my-package/sheet.png ./my_viewer 2>"$work/log" &
viewer=$!
scripts/press-start.sh "$viewer" || { cat "$work/log" >&2; exit 1; }
for _ in $(seq 240); do
    if grep -q "marker 7 found" "$work/log"; then
        exit 0
    fi
    kill -0 "$viewer" 2>/dev/null || break
    sleep 0.5
done
cat "$work/log" >&2
exit 1
