#!/usr/bin/env bash
# Runs a sample package for a while on a virtual display, its desk clip as the camera, so that the target comes and
# goes, and checks that the viewer keeps its size: resident memory after the first minute grows by less than 2%, and
# the counts of threads and open files do not grow at all.
#   scripts/soak.sh [dashdot|picture] [SECONDS]     (picture, 600)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
sample=${1:-picture} seconds=${2:-600}
settle=60 # seconds after the start in which caches fill and nothing is judged

if [[ -z ${NQ_SOAK_DISPLAY-} ]]; then
    package=$("$top/scripts/sample-package.sh" "$sample")
    NQ_SOAK_DISPLAY=1 exec "$top/scripts/with-display.sh" "$0" "$sample" "$seconds" "$package"
fi
package=$3

log=$(mktemp)
NQ_CAMERAS=$top/build/examples/$sample.avi "$top/build/nqi_viewer" "$package" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$log"' EXIT
"$top/scripts/press-start.sh" "$pid" || { cat "$log" >&2; exit 1; }

# Resident kilobytes, threads and open files.
measure() {
    local rss threads
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
    echo "$rss $threads $(find "/proc/$pid/fd" -mindepth 1 | wc -l)"
}

sleep "$settle"
read -r rss0 threads0 files0 < <(measure)
echo "after ${settle} s: ${rss0} kB resident, $threads0 threads, $files0 open files"
for ((elapsed = settle; elapsed < seconds; elapsed += 30)); do
    sleep 30
    kill -0 "$pid" 2>/dev/null || { echo "The viewer ended." >&2; cat "$log" >&2; exit 1; }
    read -r rss threads files < <(measure)
    echo "after $((elapsed + 30)) s: ${rss} kB resident, $threads threads, $files open files"
done
found=$(grep -c "found" "$log" || true)
lost=$(grep -c "lost" "$log" || true)
echo "targets found $found times and lost $lost times"

kill -TERM "$pid"
wait "$pid" || { echo "The viewer did not close cleanly." >&2; exit 1; }
awk -v from="$rss0" -v to="$rss" 'BEGIN { printf "resident memory changed by %+.1f%%\n", (to - from) * 100 / from }'
((rss * 100 < rss0 * 102 && threads <= threads0 && files <= files0)) || { echo "The viewer grew." >&2; exit 1; }
