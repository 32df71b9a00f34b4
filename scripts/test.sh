#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. GL and end-to-end tests run under a
# virtual X server with Mesa's software rasteriser, so no GPU or display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
export LIBGL_ALWAYS_SOFTWARE=1 QUARN_NO_DIALOGS=1
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 4 ] && jobs=4
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 300 -j"$jobs" "$@"

# A short run of every fuzz target (scripts/fuzz.sh runs them longer); skipped without clang.
cd ..
scripts/fuzz.sh "${QUARN_FUZZ_SECONDS:-10}"
