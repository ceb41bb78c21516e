#!/usr/bin/env bash
# Runs the viewer on the current display, presses its start button once it shows, and writes a screenshot of what
# the package then shows.
#   scripts/demo-unattended.sh VIEWER PACKAGE SCREENSHOT
set -euo pipefail

viewer=$1 package=$2 screenshot=$3
log=$(mktemp)
"$viewer" "$package" 2>"$log" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$log"' EXIT

# The centre of the start button's orange triangle in a picture of the screen, or nothing while it is not shown.
find_start_button() {
    ffmpeg -loglevel error -f x11grab -i "$DISPLAY" -frames:v 1 -c:v ppm -f image2pipe - | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields = data.split(maxsplit=4)
width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
xs, ys = [], []
for index in range(0, len(pixels) - 2, 3):
    r, g, b = pixels[index], pixels[index + 1], pixels[index + 2]
    if abs(r - 241) < 8 and abs(g - 144) < 8 and abs(b - 39) < 8:
        xs.append(index // 3 % width)
        ys.append(index // 3 // width)
if len(xs) > 500:
    print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
'
}

for _ in $(seq 120); do
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    button=$(find_start_button)
    [[ -n $button ]] && break
    sleep 0.5
done
[[ -n $button ]] || { echo "The start button did not show." >&2; exit 1; }
# shellcheck disable=SC2086 # Two coordinates.
xdotool mousemove $button click 1

for _ in $(seq 120); do
    grep -q "marker 1 found" "$log" && break
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.5
done
sleep 2
ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$screenshot"
kill -TERM "$pid"
wait "$pid" || true
