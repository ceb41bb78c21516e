#!/usr/bin/env bash
# Runs every benchmark pair of build/nq_bench on a virtual display (the composed frame draws) and prints, for each
# pair, the medians of our code and of its reference (CPU time for the pairs named below, real time for the others),
# their ratio and the counters of our code. The repetitions of all benchmarks are interleaved at random, so that a
# slow spell of the machine does not fall on one side of a pair.
#   scripts/bench.sh [REPETITIONS]     (3)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
repetitions=${1:-3}
report=$(mktemp)
trap 'rm -f "$report"' EXIT

"$top/scripts/with-display.sh" "$top/build/nq_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true --benchmark_out="$report" --benchmark_out_format=json >&2
python3 - "$report" <<'PY'
import json, re, sys

# What Google Benchmark writes of every run; any other field is a counter of our own.
standard = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
            "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit", "aggregate_name",
            "aggregate_unit"}
# The pairs whose both sides run on the calling thread alone, and do not wait: they are timed by that thread's CPU
# time, which the waits of a loaded machine do not lengthen. The frames draw on that thread too (nq_bench keeps the
# software driver to it), and the markers' and pictures' pairs keep OpenCV's work to it on both sides. Every other
# pair is timed by the real time.
cpu_timed = ("lua_method", "lua_value", "lua_frame", "lua_callback", "lua_vm_setup", "frame_composed",
             "webm_frame", "dashdot_frame", "image_track", "image_find", "dashdot_empty", "dashdot_text",
             "image_empty", "image_followed")
medians, counters = {}, {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    if run.get("aggregate_name") == "median":
        # A pair that sets its own repetitions and their length is named without them.
        name = re.sub(r"/(min_time|repeats):[^/]*", "", run["run_name"])
        base = name.split("/")[0].removesuffix("_ref")
        clock = "cpu_time" if base in cpu_timed else "real_time"
        medians[name] = (run[clock], run["time_unit"])
        counters[name] = {key: value for key, value in run.items() if key not in standard}
print(f"{'pair':<24} {'ours':>14} {'reference':>14} {'ratio':>6}")
def partner(name):
    """frame_composed/64/64 is timed against frame_composed_ref/64/64."""
    base, slash, arguments = name.partition("/")
    return base + "_ref" + slash + arguments

for name, (time, unit) in medians.items():
    if name.split("/")[0].endswith("_ref") or partner(name) not in medians:
        continue
    reference, reference_unit = medians[partner(name)]
    assert unit == reference_unit, name
    extra = "".join(f"  {key} {value:.2f}" for key, value in counters[name].items())
    print(f"{name:<24} {time:>11.3f} {unit:<2} {reference:>11.3f} {unit:<2} {time / reference:>6.2f}{extra}")
PY
