#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh [default|asan|tsan] [CTEST OPTION...]
# The default build with no ctest options, which CI runs, then builds the fuzz targets and runs each over its seeds and
# regressions (scripts/fuzz.sh --check), so that the fuzz build cannot break unseen.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
scripts/install-packages.sh
cmake --preset "$preset"
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset" --parallel "$(nproc)" "${@:2}"
if [[ $preset == default && $# -le 1 ]]; then
    scripts/fuzz.sh --check
fi
