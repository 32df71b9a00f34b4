#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# in build-fuzz/ and runs each for the given number of seconds (default 60), starting from seeds
# our own writers make. The runs are sandboxed (scripts/sandbox.sh): they may write only their
# corpus, crashes and logs. Crashes are left in build-fuzz/crashes/<target>/, logs in
# build-fuzz/logs/.
# Usage: scripts/fuzz.sh [seconds] [target...]
#   targets: dds jpg png tga bmp pcx (image readers), settings, console, demo
set -euo pipefail
cd "$(dirname "$0")/.."
run=0
if [ "${1:-}" = --run ]; then run=1; shift; fi  # the runs alone, in the sandbox
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(dds jpg png tga bmp pcx settings console demo)
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed; skipping the fuzz runs" >&2
  exit 0
fi
if [ $run = 0 ]; then
  mkdir -p build-fuzz
  scripts/sandbox.sh --keep-user -w build-fuzz -- bash -c '
    set -e
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DQUARN_FUZZ=ON \
      -DQUARN_TESTS=OFF -DQUARN_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j"$(nproc)" --target make_seeds make_text_seeds $(printf "fuzz_%s " "$@") >/dev/null
    build-fuzz/fuzz/make_seeds build-fuzz/seeds
    build-fuzz/fuzz/make_text_seeds build-fuzz/seeds' fuzz "${targets[@]}"
  for t in "${targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$t" "build-fuzz/crashes/$t"
    cp -n build-fuzz/seeds/"$t"/* "build-fuzz/corpus/$t/" 2>/dev/null || true
  done
  exec scripts/sandbox.sh -w build-fuzz/corpus -w build-fuzz/crashes -w build-fuzz/logs -- \
    scripts/fuzz.sh --run "$seconds" "${targets[@]}"
fi
status=0
for t in "${targets[@]}"; do
  echo "fuzz_$t: ${seconds}s"
  # Absolute paths: the console target works in a scratch folder of its own.
  if ! build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
      -artifact_prefix="$PWD/build-fuzz/crashes/$t/" "$PWD/build-fuzz/corpus/$t" "$PWD/tests/files" \
      2>build-fuzz/logs/fuzz_"$t".log; then
    echo "fuzz_$t: FAILED, see build-fuzz/logs/fuzz_$t.log and build-fuzz/crashes/$t/" >&2
    tail -40 build-fuzz/logs/fuzz_"$t".log >&2
    status=1
  fi
  grep -E '^#[0-9]+.*DONE' build-fuzz/logs/fuzz_"$t".log | tail -1 || true
done
exit $status
