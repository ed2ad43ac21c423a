#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan) and runs each
# for the given number of seconds, seeded from the real-world samples.
#   scripts/fuzz.sh [SECONDS] [TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
only=${2:-}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARO_FUZZ=ON -DKELVARO_SANITIZE=ON -DKELVARO_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null
samples=../shared/samples
seeds_for() {
  case $1 in
    textin) echo "$samples/dos-text" ;;
    textout) echo "$samples/apple-text" ;;
    sheetin) echo "$samples/lotus" ;;
    sheetout) echo "$samples/appleworks-ss" ;;
    plainout|wordsout|wordsodt) echo "$samples/appleworks-wp" ;;
    sheetods) echo "$samples/appleworks-ss" ;;
    baseods) echo "$samples/appleworks-db" ;;
    wordsin|docin) echo "$samples/wordperfect" ;;
    calcin|calcdb) echo "$samples/lotus" ;;
    rowsout|baseout) echo "$samples/appleworks-db" ;;
    basein) echo "$samples/dbase" ;;
    rowsin) echo "$samples/dos-text" ;;
    prodos|prodos_write) echo "$samples/disk-images" ;;
    detect) echo "$samples" ;;
  esac
}
for f in build-fuzz/bin/*_fuzz; do
  name=$(basename "$f" _fuzz)
  [ -n "$only" ] && [ "$only" != "$name" ] && continue
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=$(seeds_for "$name")
  [ -d "$seeds" ] || seeds=
  echo "-- $name: $secs s"
  ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" $seeds 2>&1 | grep -E "^(stat::number_of_executed_units|stat::peak_rss|==|SUMMARY|INFO: (Running|Loaded))" || true
  # A crash leaves its input behind; that is the failure. Any one kind of
  # leftover counts, so the globs that match nothing must vanish.
  left=$(shopt -s nullglob; echo crash-* leak-* timeout-* oom-*)
  if [ -n "$left" ]; then
    echo "fuzz: $name found a failing input" >&2
    exit 1
  fi
done
