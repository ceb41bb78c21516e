#!/usr/bin/env bash
# Installs those packages of a list (default: packages.txt beside this script) that are missing, as root or through
# sudo.
#   scripts/install-packages.sh [LIST]
set -euo pipefail

list=${1:-$(dirname "$0")/packages.txt}

missing=()
while read -r package; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
done < <(grep -vE '^(#|$)' "$list")
((${#missing[@]})) || exit 0

as_root=()
((EUID == 0)) || as_root=(sudo)
echo "Installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -qq -y --no-install-recommends "${missing[@]}"
