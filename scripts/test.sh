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

# No test may touch a file outside the folders it made. Every step from here on runs in
# scripts/sandbox.sh, where every file system is read-only but for the folders the step is given
# and a /tmp of its own: the builds get their build folder; the tests and fuzz runs, run as an
# unprivileged user, get only what they write in a build folder (testWrites). A write anywhere
# else fails with EROFS or EACCES when it is made, a child left behind ends with its step, and
# what a step leaves in its /tmp fails it. The tests that must be root (harness.needs_root,
# also_as_root) run afterwards in a tier of their own, as root in the same sandbox; the unit
# tests, quick, run in both. QUARN_NO_SANDBOX=1 (where no namespace can be made) runs the steps
# as they are, and the whole machine is then searched at the end for what changed.
sandbox=scripts/sandbox.sh
repo=$PWD
# The repository before the run, each entry with its mode and owner, and each file with its
# size and change time: the last step compares, so a chmod is seen as well as a write (the
# change time moves with both). A folder's own times move with the build folders made in it.
listRepository() {
  find "$repo" -xdev \( -path "$repo/build" -o -path "$repo/build-*" -o -path "$repo/.git" \) -prune \
    -o -type d -printf '%p %M %U:%G\n' -o -printf '%p %M %U:%G %s %C@\n' 2>/dev/null | sort
}
before=$(listRepository)
stamp=$(mktemp "${TMPDIR:-/tmp}/quarn-test-stamp.XXXXXX")
# Without the sandbox: everything that changed on the machine during the run but the build
# folders, the temporary folders and the X server's keymaps (Xvfb keeps what it compiles in
# /var/lib/xkb), by change time. On a shared machine this also sees other people's work.
changedOnMachine() {
  local git  # the repository's store, also where a worktree's lies outside it: git's business
  git=$(cd "$(git rev-parse --git-common-dir 2>/dev/null || echo .git)" 2>/dev/null && pwd || echo "$repo/.git")
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path "${TMPDIR:-/tmp}" \
      -o -path /var/lib/xkb -o -path "$repo" -o -path "$git" \) -prune -o -cnewer "$stamp" -print 2>/dev/null | sort
}
# What the tests write in a build folder: ctest's records, the shader cache and the fuzz seeds
# a test makes.
testWrites() {
  local place
  for place in Testing mesa-shader-cache seeds; do printf -- '-w\n%s\n' "$repo/$1/$place"; done
}
jobs=$(nproc 2>/dev/null || echo 2)
testJobs=$jobs
[ "$testJobs" -gt 4 ] && testJobs=4
# -noreset: the GL tests connect and leave one after another, and one that comes while the
# server resets after the last client left would find no display.
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
# ctest in a build folder, as the unprivileged user; then, as root where the run is root, again
# with QUARN_TIER=root, in which the end-to-end suites run only their tests marked as root's;
# then the tests labelled writes_build (they install and package the build), which may write
# the whole build folder.
runTests() {
  local folder=$1 writes
  shift
  mapfile -t writes < <(testWrites "$folder")
  (cd "$folder" && "$repo/$sandbox" "${writes[@]}" -- "${xvfb[@]}" ctest --output-on-failure --timeout 300 \
    -LE writes_build "$@")
  if [ "$(id -u)" = 0 ]; then
    echo "-- as root: the unit tests again, and the end-to-end tests marked as root's"
    (cd "$folder" && QUARN_TIER=root "$repo/$sandbox" --keep-user "${writes[@]}" -- \
      "${xvfb[@]}" ctest --output-on-failure --timeout 300 -LE writes_build "$@")
  fi
  if (cd "$folder" && ctest -N -L writes_build "$@" | grep -q "Total Tests: [1-9]"); then
    echo "-- the tests that write their build"
    (cd "$folder" && "$repo/$sandbox" --keep-user -w . -- "${xvfb[@]}" ctest --output-on-failure --timeout 300 \
      -L writes_build "$@")
  fi
}
# A build step, which may write its build folder.
build() {
  local folder=$1
  shift
  mkdir -p "$folder"
  $sandbox --keep-user -w "$folder" -- "$@"
}

# The tree is kept in its .clang-format's layout.
if command -v clang-format >/dev/null && git rev-parse --git-dir >/dev/null 2>&1; then
  echo "== format"
  git ls-files '*.cpp' '*.h' '*.c' | grep -v '^tests/e2e/old-headers-demo/' | xargs clang-format --dry-run -Werror
fi

# The unit tests first: a broken build or unit fails in a minute, before the slow tiers.
echo "== unit tests"
runTests build -j"$testJobs" -E '^e2e_' "$@"
# The checks of .clang-tidy, each of which finds a kind of real mistake, on every source file.
if command -v run-clang-tidy >/dev/null; then
  echo "== clang-tidy"
  build build run-clang-tidy -p build -quiet -j"$jobs" >build/clang-tidy.log 2>&1 || { grep -E "(error|warning): " build/clang-tidy.log >&2; exit 1; }
fi

echo "== GL and end-to-end tests"
runTests build -j"$testJobs" -R '^e2e_' "$@"

if [ "${QUARN_SKIP_SANITIZED:-0}" != 1 ]; then
  echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  build build-asan cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DQUARN_SANITIZE=ON -DQUARN_BENCH=OFF >/dev/null
  build build-asan cmake --build build-asan -j"$jobs"
  # intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block that happens to start
  # 16 bytes into a page for one with an old glibc's header, reads its bounds from the two words
  # before it, and the leak checker's tracer then dies at exit on what it read ("Tracer caught
  # signal 11", no leak reported). Where the heap puts the GL driver's blocks decides it, so it
  # comes and goes with unrelated changes.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  runTests build-asan -j"$testJobs" "$@"
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

# The terrain's build threads under ThreadSanitizer: its tests alone, the only code with threads.
if [ "${QUARN_SKIP_SANITIZED:-0}" != 1 ]; then
  echo "== terrain tests with ThreadSanitizer"
  build build-tsan cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DQUARN_TSAN=ON -DQUARN_BENCH=OFF >/dev/null
  build build-tsan cmake --build build-tsan -j"$jobs" --target terrain_tests
  TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/tests/tsan.supp" runTests build-tsan -R "BuildPool|Terrain|Noise" "$@"
fi

# Clang's warnings too, as errors in CI: the tree builds warning-free under both compilers.
if [ "${QUARN_SKIP_SANITIZED:-0}" != 1 ] && command -v clang++ >/dev/null; then
  echo "== build with clang"
  werror=OFF
  if [ "${CI:-}" = true ]; then werror=ON; fi
  CC=clang CXX=clang++ build build-clang cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release \
    -DQUARN_WERROR=$werror -DQUARN_BENCH=OFF >/dev/null
  build build-clang cmake --build build-clang -j"$jobs"
fi

# A short run of every fuzz target (scripts/fuzz.sh runs them longer); skipped without clang.
echo "== fuzzing"
scripts/fuzz.sh "${QUARN_FUZZ_SECONDS:-10}"

echo "== nothing outside the build and temporary folders changed"
changed=$(diff <(echo "$before") <(listRepository) | grep '^[<>]' || true)
if [ "${QUARN_NO_SANDBOX:-0}" = 1 ]; then changed=$(printf '%s\n%s' "$changed" "$(changedOnMachine)" | grep . || true); fi
rm -f "$stamp"
if [ -n "$changed" ]; then
  echo "the tests changed $(echo "$changed" | wc -l) entries outside their folders (< before, > after):" >&2
  echo "$changed" | head -50 >&2
  exit 1
fi
