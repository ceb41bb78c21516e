#!/usr/bin/env bash
# Builds the viewer and opens the dash-dot sample package in it.
#   scripts/demo.sh [picture]   the sample whose target is a picture, instead of the dash-dot one
#
# With a camera at /dev/video*, the viewer shows it; otherwise it replays the clip that the build renders of the
# sample's target moving over a desk. Without a display, it runs on a virtual one, presses the start button itself
# and writes a screenshot, saying where.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
sample=${1:-dashdot}
build=$top/build

package=$("$top/scripts/sample-package.sh" "$sample")

if compgen -G '/dev/video*' >/dev/null; then
    unset NQ_CAMERAS
    echo "Showing the camera; hold the printed $package/sheet.png up to it."
else
    export NQ_CAMERAS=$build/examples/$sample.avi
    echo "No camera here: replaying $NQ_CAMERAS."
fi

if [[ -n ${DISPLAY-} ]]; then
    exec "$build/nqi_viewer" "$package"
fi

screenshot=$build/demo/$sample.png
"$top/scripts/with-display.sh" "$top/scripts/demo-unattended.sh" "$build/nqi_viewer" "$package" "$screenshot"
echo "Screenshot: $screenshot"
