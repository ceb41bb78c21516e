#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh [default|asan|tsan] [CTEST OPTION...]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
scripts/install-packages.sh
cmake --preset "$preset"
cmake --build --preset "$preset" --parallel "$(nproc)"
ctest --preset "$preset" --parallel "$(nproc)" "${@:2}"
