#!/usr/bin/env bash
# Starts and closes the viewer on a sample package many times, at random moments: before its window shows, before
# or after the start button is pressed, while the package loads or runs. Every close must end the process cleanly,
# within 20 seconds; a signal that comes before the viewer takes it over ends the process by its default action.
#   scripts/start-close.sh [dashdot|picture] [TIMES]     (picture, 50)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
sample=${1:-picture} times=${2:-50}

if [[ -z ${NQ_START_CLOSE_DISPLAY-} ]]; then
    package=$("$top/scripts/sample-package.sh" "$sample")
    NQ_START_CLOSE_DISPLAY=1 exec "$top/scripts/with-display.sh" "$0" "$sample" "$times" "$package"
fi
package=$3

log=$(mktemp)
trap 'rm -f "$log"' EXIT
export NQ_CAMERAS=$top/build/examples/$sample.avi
for ((run = 1; run <= times; ++run)); do
    "$top/build/nqi_viewer" "$package" >"$log" 2>&1 &
    pid=$!
    wait_before=$((RANDOM % 40)) wait_after=$((RANDOM % 40))
    sleep "$((wait_before / 10)).$((wait_before % 10))"
    if ((RANDOM % 2)); then
        "$top/scripts/press-start.sh" "$pid" 10 2>/dev/null || true
        sleep "$((wait_after / 10)).$((wait_after % 10))"
    fi
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "run $run: the viewer hung on closing" >&2
        kill -KILL "$pid"
        tail -20 "$log" >&2
        exit 1
    fi
    status=0
    wait "$pid" || status=$?
    if ((status == 128 + 15)); then
        # Asked before the toolkit took the signal over: ended by its default action, which is no fault.
        echo "run $run: ended by the signal before the viewer was up"
        continue
    fi
    if ((status != 0)); then
        echo "run $run: the viewer ended with status $status" >&2
        tail -20 "$log" >&2
        exit 1
    fi
    echo "run $run: closed cleanly"
done
echo "$times starts and closes, all clean"
