#!/usr/bin/env bash
# Runs the commands of docs/packages.md as they are written, in a clean clone of the sources with the build beside
# it, then starts the viewer that they make on a camera that sees the sheet they make, and the viewer on the picture
# package that they make on a camera that sees the photograph, and waits each time until the package's script has
# found its target. With --one-viewer (for a sanitizer build, where each viewer takes many times longer) only the
# first viewer runs; the picture package is still made and signed.
#   tests/docs/guide-commands.sh SOURCES BUILD [--one-viewer]      (on a display: scripts/with-display.sh)
set -euo pipefail

sources=$1 build=$(realpath "$2") viewers=${3:-}
work=$(mktemp -d)
trap 'kill "${viewer-}" 2>/dev/null || true; rm -rf "$work"' EXIT

git clone --quiet "$sources" "$work/checkout"
ln -s "$build" "$work/checkout/build"
cd "$work/checkout"

# The author's photograph: the picture sample's target, cut to another shape and saved as JPEG.
ffmpeg -nostdin -loglevel error -i "$build/examples/picture/target.png" -vf 'crop=iw:iw*9/16,scale=800:450' \
    -frames:v 1 photo.jpg

# The blocks fenced as "sh", in order.
awk '/^```sh$/ { inside = 1; next } /^```$/ { inside = 0 } inside' docs/packages.md >"$work/commands.sh"
[[ -s $work/commands.sh ]] || { echo "The guide has no commands." >&2; exit 1; }
bash -euo pipefail "$work/commands.sh"

# Waits until the viewer of the process has logged that its script found the target: as long as a sanitizer build
# on a loaded machine may take, which only a fault reaches.
patience=150
waitForTarget() {
    local viewer=$1 log=$2 found=$3
    scripts/press-start.sh "$viewer" "$patience" || { cat "$log" >&2; return 1; }
    local deadline=$((SECONDS + patience))
    while ((SECONDS < deadline)); do
        grep -q "$found" "$log" && { kill "$viewer"; wait "$viewer" || true; return 0; }
        kill -0 "$viewer" 2>/dev/null || break
        sleep 0.5
    done
    cat "$log" >&2
    return 1
}

NQ_CAMERAS=$PWD/my-package/sheet.png ./my_viewer 2>"$work/log" &
viewer=$!
waitForTarget "$viewer" "$work/log" "marker 7 found"
[[ $viewers == --one-viewer ]] && exit 0

NQ_CAMERAS=$PWD/photo.jpg build/nqi_viewer my-picture.nqa 2>"$work/picture-log" &
viewer=$!
waitForTarget "$viewer" "$work/picture-log" "marker 1 found"
