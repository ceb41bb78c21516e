#!/usr/bin/env bash
# Runs every benchmark pair of build/nq_bench on a virtual display (the composed frame draws) and prints, for each
# pair, the medians of our code and of its reference and their ratio.
#   scripts/bench.sh [REPETITIONS]     (3)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
repetitions=${1:-3}
report=$(mktemp)
trap 'rm -f "$report"' EXIT

"$top/scripts/with-display.sh" "$top/build/nq_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_out="$report" --benchmark_out_format=json >&2
python3 - "$report" <<'PY'
import json, sys

medians = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    if run.get("aggregate_name") == "median":
        medians[run["run_name"]] = (run["real_time"], run["time_unit"])
print(f"{'pair':<16} {'ours':>14} {'reference':>14} {'ratio':>6}")
for name, (time, unit) in medians.items():
    if name.endswith("_ref") or name + "_ref" not in medians:
        continue
    reference, reference_unit = medians[name + "_ref"]
    assert unit == reference_unit, name
    print(f"{name:<16} {time:>11.3f} {unit:<2} {reference:>11.3f} {unit:<2} {time / reference:>6.2f}")
PY
