#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, fastest first: the layout check, the unit
# tests, clang-tidy, the GL and end-to-end tests under a virtual X server with Mesa's software
# rasteriser (no GPU or display needed), the same suite built with AddressSanitizer,
# UndefinedBehaviorSanitizer and leak checking in build-asan/, the terrain's tests under
# ThreadSanitizer, a Clang build, a short run of every fuzz target, and a check that nothing
# outside the build and temporary folders changed. CI (CI=true) builds with warnings as errors.
#   QUARN_SKIP_SANITIZED=1 skips the second build; QUARN_FUZZ_SECONDS sets the fuzz runs' length.
#   scripts/test.sh --unit [ctest options]: the edit-build-test loop, build/ built and its unit
#   tests run (seconds), nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --unit ]; then
  shift
  [ -f build/CMakeCache.txt ] || scripts/setup.sh test
  cores=$(nproc 2>/dev/null || echo 2)
  [ "$cores" -gt 4 ] && cores=4
  cmake --build build -j"$cores"
  cd build
  LIBGL_ALWAYS_SOFTWARE=1 QUARN_NO_DIALOGS=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --output-on-failure --timeout 300 -j"$cores" -E '^e2e_' "$@"
fi
scripts/setup.sh test
export LIBGL_ALWAYS_SOFTWARE=1 QUARN_NO_DIALOGS=1 PYTHONDONTWRITEBYTECODE=1

# No test may touch a file outside the folders it made: everything the suite writes goes to the
# build folders and the temporary folders. The last step lists whatever else changed under the
# run and fails on it. /var/lib/xkb is the X server's: Xvfb keeps the keymaps it compiles there.
stamp=$(mktemp "${TMPDIR:-/tmp}/quarn-test-stamp.XXXXXX")
# Mesa keeps compiled shaders in the user's cache folder: the tests' go to a folder of their own.
cache=$(mktemp -d "${TMPDIR:-/tmp}/quarn-test-cache.XXXXXX")
export XDG_CACHE_HOME="$cache" MESA_SHADER_CACHE_DIR="$cache/mesa"
changedOutside() {
  local repo=$PWD git
  # The repository's own store, also where a worktree's lies outside it: git's business, not the tests'.
  git=$(cd "$(git rev-parse --git-common-dir 2>/dev/null || echo .git)" 2>/dev/null && pwd || echo "$repo/.git")
  find / "$repo" -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
      -o -path "${TMPDIR:-/tmp}" -o -path /var/lib/xkb -o -path "$repo/build" -o -path "$repo/build-*" -o -path "$repo/.git" \
      -o -path "$git" \) -prune \
      -o -newer "$stamp" ! -path "$repo" -print 2>/dev/null | sort -u | grep -vxF -f <(heldByOthers) || true
}
# The files that processes other than the tests hold open: the log this script's output goes
# to (its caller's, say a CI runner's out/ci.log), a tee's, a daemon's journal. Those change
# under the run by their own owners. The tests themselves have all ended by the check.
heldByOthers() {
  local -A ours=()
  local pid
  for pid in $(ps -e -o pid=,ppid= | awk -v root=$$ '{ parent[$1] = $2 }
      END { for (p in parent) { q = p; while (q in parent && q != root && q > 1) q = parent[q]; if (q == root && p != root) print p } }'); do
    ours[$pid]=1
  done
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    [ -n "${ours[$pid]:-}" ] || readlink /proc/"$pid"/fd/* || true
  done 2>/dev/null | grep '^/' | sort -u
}
jobs=$(nproc 2>/dev/null || echo 2)
testJobs=$jobs
[ "$testJobs" -gt 4 ] && testJobs=4
# -noreset: the GL tests connect and leave one after another, and one that comes while the
# server resets after the last client left would find no display.
xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"; }

# The tree is kept in its .clang-format's layout.
if command -v clang-format >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
  echo "== format"
  git ls-files '*.cpp' '*.h' '*.c' | grep -v '^tests/e2e/old-headers-demo/' | xargs clang-format --dry-run -Werror
fi

# The unit tests first: a broken build or unit fails in a minute, before the slow tiers.
echo "== unit tests"
(cd build && xvfb ctest --output-on-failure --timeout 300 -j"$testJobs" -E '^e2e_' "$@")
# The checks of .clang-tidy, each of which finds a kind of real mistake, on every source file.
if command -v run-clang-tidy >/dev/null; then
  echo "== clang-tidy"
  run-clang-tidy -p build -quiet -j"$jobs" >build/clang-tidy.log 2>&1 || { grep -E "(error|warning): " build/clang-tidy.log >&2; exit 1; }
fi

echo "== GL and end-to-end tests"
(cd build && xvfb ctest --output-on-failure --timeout 300 -j"$testJobs" -R '^e2e_' "$@")

if [ "${QUARN_SKIP_SANITIZED:-0}" != 1 ]; then
  echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DQUARN_SANITIZE=ON -DQUARN_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
  # intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block that happens to start
  # 16 bytes into a page for one with an old glibc's header, reads its bounds from the two words
  # before it, and the leak checker's tracer then dies at exit on what it read ("Tracer caught
  # signal 11", no leak reported). Where the heap puts the GL driver's blocks decides it, so it
  # comes and goes with unrelated changes.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd build-asan && xvfb ctest --output-on-failure --timeout 300 -j"$testJobs" "$@")
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

# The terrain's build threads under ThreadSanitizer: its tests alone, the only code with threads.
if [ "${QUARN_SKIP_SANITIZED:-0}" != 1 ]; then
  echo "== terrain tests with ThreadSanitizer"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DQUARN_TSAN=ON -DQUARN_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target terrain_tests
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1 xvfb ctest --output-on-failure --timeout 300 -R "BuildPool|Terrain|Noise" "$@")
fi

# Clang's warnings too, as errors in CI: the tree builds warning-free under both compilers.
if [ "${QUARN_SKIP_SANITIZED:-0}" != 1 ] && command -v clang++ >/dev/null; then
  echo "== build with clang"
  werror=OFF
  if [ "${CI:-}" = true ]; then werror=ON; fi
  CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DQUARN_WERROR=$werror \
    -DQUARN_BENCH=OFF >/dev/null
  cmake --build build-clang -j"$jobs"
fi

# A short run of every fuzz target (scripts/fuzz.sh runs them longer); skipped without clang.
echo "== fuzzing"
scripts/fuzz.sh "${QUARN_FUZZ_SECONDS:-10}"

echo "== nothing outside the build and temporary folders changed"
changed=$(changedOutside)
rm -rf "$stamp" "$cache"
if [ -n "$changed" ]; then
  echo "the tests changed $(echo "$changed" | wc -l) files outside their folders, in:" >&2
  echo "$changed" | cut -d/ -f1-4 | sort | uniq -c >&2
  echo "$changed" | head -50 >&2
  exit 1
fi
