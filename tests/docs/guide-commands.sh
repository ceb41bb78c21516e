#!/usr/bin/env bash
# Runs the commands of docs/packages.md as they are written, in a clean clone of the sources with the build beside
# it, then starts the viewer that they make on a camera that sees the sheet they make, and the viewer on the picture
# package that they make on a camera that sees the photograph, and waits each time until the package's script has
# found its target. Then it opens each recipe's package on a camera that sees marker 1, and waits until the viewer's
# picture shows what the recipe promises. With --one-viewer (for a sanitizer build, where each viewer takes many times
# longer) only the first viewer runs; the other packages are still made and signed.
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

# The author's PNG with transparent parts: its top left quarter orange, the rest transparent (and orange too, where
# a reader that left out the alpha would show it).
ffmpeg -nostdin -loglevel error -f lavfi -i "color=c=black:s=256x256,format=rgba" \
    -vf "geq=r=255:g=128:b=0:a='if(lt(X,W/2)*lt(Y,H/2),255,0)'" -frames:v 1 badge.png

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

# A desk that marker 1 lies on, a third of the camera's picture wide.
ffmpeg -nostdin -loglevel error -i "$build/examples/dashdot/sheet.png" \
    -vf "scale=200:-1,pad=640:480:(ow-iw)/2:(oh-ih)/2:color=gray" "$work/desk.png"

# Whether the viewer's window shows what the recipe promises, from a picture of it without the pointer.
shows() {
    local recipe=$1 window WIDTH HEIGHT X Y
    window=$(xdotool search --onlyvisible --pid "$viewer" --name '^Zanthe$' | head -n 1)
    [[ -n $window ]] || return 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" \
        -frames:v 1 -c:v ppm -f image2pipe - | python3 -c '
import sys
recipe = sys.argv[1]
data = sys.stdin.buffer.read()
fields = data.split(maxsplit=4)
width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
# Below the menu bar: the picture of the camera and the scene.
top = 40

def where(test):
    found = []
    for y in range(top, height, 2):
        row = y * width * 3
        for x in range(0, width, 2):
            r, g, b = pixels[row + 3 * x:row + 3 * x + 3]
            if test(r, g, b):
                found.append((x, y))
    return found

def box(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)

marker = where(lambda r, g, b: max(r, g, b) < 40 or min(r, g, b) > 235)
if not marker:
    sys.exit(1)
left, upper, right, lower = box(marker)
area = (right - left) * (lower - upper) / 4
if recipe == "film":
    # The film: a purple sky over darker hills, so upright where the hills lie below the sky.
    sky = where(lambda r, g, b: b > 110 and b > r + 40 and b > g + 80)
    hills = where(lambda r, g, b: 30 < b <= 100 and b > g + 25 and r > g)
    ok = len(sky) > area / 4 and len(hills) > 20 and \
        sum(y for _, y in hills) / len(hills) > sum(y for _, y in sky) / len(sky)
elif recipe == "badge":
    # Orange in the top left quarter of the marker only: the rest of the picture is transparent.
    orange = where(lambda r, g, b: r > 180 and 80 < g < 170 and b < 60)
    ok = len(orange) > area / 8
    if ok:
        x0, y0, x1, y1 = box(orange)
        ok = x1 < left + 0.6 * (right - left) and y1 < upper + 0.6 * (lower - upper)
elif recipe == "lane":
    ok = len(where(lambda r, g, b: g > 200 and r < 120 and b < 120)) > area / 10
elif recipe == "strip":
    # The strip has grown from nothing to the width of the marker.
    blue = where(lambda r, g, b: b > 200 and r < 60 and g < 60)
    ok = len(blue) > 0 and box(blue)[2] - box(blue)[0] > 0.6 * (right - left)
elif recipe == "sparks":
    ok = len(where(lambda r, g, b: r > 200 and g > 160 and b < 80)) > area / 50
sys.exit(0 if ok else 1)
' "$recipe"
}

for recipe in film badge lane strip sparks; do
    NQ_CAMERAS=$work/desk.png build/nqi_viewer "$recipe-on-marker" 2>"$work/$recipe-log" &
    viewer=$!
    scripts/press-start.sh "$viewer" "$patience" || { cat "$work/$recipe-log" >&2; exit 1; }
    deadline=$((SECONDS + patience))
    until grep -q "marker 1 found" "$work/$recipe-log" && shows "$recipe"; do
        if ((SECONDS > deadline)) || ! kill -0 "$viewer" 2>/dev/null; then
            echo "The recipe $recipe does not show what it promises." >&2
            cat "$work/$recipe-log" >&2
            exit 1
        fi
        sleep 0.5
    done
    kill "$viewer"
    wait "$viewer" || true
done
