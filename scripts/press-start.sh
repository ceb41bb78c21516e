#!/usr/bin/env bash
# Waits until the viewer shows its start button on the current display, and clicks it.
#   scripts/press-start.sh PID [SECONDS]
# Fails when the viewer ends first or the button does not show within the seconds (60).
set -euo pipefail

pid=$1 seconds=${2:-60}

# The centre of the start button's orange triangle in a picture of the screen, or nothing while it is not shown.
find_start_button() {
    ffmpeg -loglevel error -f x11grab -i "$DISPLAY" -frames:v 1 -c:v ppm -f image2pipe - | python3 -c '
import re, sys
data = sys.stdin.buffer.read()
fields = data.split(maxsplit=4)
width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
# Within 7 of (241, 144, 39) in each channel, at the start of a pixel.
orange = re.compile(rb"(?=[\xea-\xf8][\x89-\x97][\x20-\x2e])")
starts = [match.start() // 3 for match in orange.finditer(pixels) if match.start() % 3 == 0]
if len(starts) > 500:
    xs = [start % width for start in starts]
    ys = [start // width for start in starts]
    print((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
'
}

deadline=$((SECONDS + seconds))
while ((SECONDS < deadline)); do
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
