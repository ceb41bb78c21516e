#!/usr/bin/env bash
# Waits until the viewer shows its start button on the current display, and clicks it.
#   scripts/press-start.sh PID [SECONDS]
# Fails when the viewer ends first or the button does not show within the seconds (60).
set -euo pipefail

pid=$1 seconds=${2:-60}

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

for _ in $(seq $((seconds * 2))); do
    kill -0 "$pid" 2>/dev/null || exit 1
    button=$(find_start_button)
    if [[ -n $button ]]; then
        # shellcheck disable=SC2086 # Two coordinates.
        xdotool mousemove $button click 1
        exit 0
    fi
    sleep 0.5
done
echo "The start button did not show." >&2
exit 1
