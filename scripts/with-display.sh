#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, with software OpenGL. Safe to use in parallel.
#   scripts/with-display.sh COMMAND [ARGUMENT...]
set -euo pipefail

# The server picks a free display and writes its number once it accepts clients.
exec {announcement}< <(exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>&1 >/dev/null 2>&1)
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
read -r -u "$announcement" display || { echo "Xvfb did not start" >&2; exit 1; }

unset WAYLAND_DISPLAY
# A virtual display has no session bus. Without an address that refuses at once, a library that looks for the bus (the
# sound library does) forks to start one for the display; a child forked from a thread-sanitized process can hang for
# good on a lock of the sanitizer that another thread held, and its parent with it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null
DISPLAY=:$display "$@"
