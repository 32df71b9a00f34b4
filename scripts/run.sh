#!/usr/bin/env bash
# Installs what is missing, builds, and starts the demo. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built build/bin/terrain, but there is no display here (DISPLAY is not set), so the demo is not started." >&2
  exit 1
fi
cd build/bin
exec ./terrain "$@"
