#!/usr/bin/env bash
# Installs what is missing, builds, and signs a sample package with the build's own keys, as an author signs with
# theirs; prints the package's folder.
#   scripts/sample-package.sh [dashdot|picture]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
sample=${1:-dashdot}
build=$top/build

"$top/scripts/install-packages.sh" >&2
cmake --preset default -S "$top" >/dev/null
cmake --build --preset default -j4 >/dev/null

package=$build/demo/$sample
rm -rf "$package"
mkdir -p "$build/demo"
cp -r "$build/examples/$sample" "$package"
"$top/tools/make-package" --keys "$build/keys" --author "Sample author" "$package" >&2
echo "$package"
