#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demo. Arguments go to the program.
# Without a display it runs the standard benchmark headless instead and prints its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cd build/bin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display here (DISPLAY and WAYLAND_DISPLAY are not set): running the standard benchmark headless instead." >&2
  exec ./terrain --headless "$@" +timedemo flight.dem +quit
fi
exec ./terrain "$@"
