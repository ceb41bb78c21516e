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

"$(dirname "$0")/press-start.sh" "$pid" || { cat "$log" >&2; exit 1; }

for _ in $(seq 120); do
    grep -q "marker 1 found" "$log" && break
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.5
done
# The viewer's window only, where it lies on the screen: its outer frame belongs to the window manager, if any.
window=$(xdotool search --sync --onlyvisible --pid "$pid" --name '^Zanthe$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"
left=$(( X < 0 ? 0 : X )) top=$(( Y < 0 ? 0 : Y ))
# The pointer that pressed start goes beyond the window's corner, so that nothing hovers, and is left out of the
# picture too.
xdotool mousemove $((left + WIDTH + 1)) $((top + HEIGHT + 1))
sleep 2
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$left,$top" \
    -frames:v 1 "$screenshot"
kill -TERM "$pid"
wait "$pid" || true
