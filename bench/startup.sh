#!/usr/bin/env bash
# What one small conversion costs: every built converter on a small real
# sample of its kind, started as the host starts it (a 256-byte message
# buffer made beforehand), then the same through `kelvaro PROGRAM`, beside an
# empty program built and linked the same way (and that program started by
# a host that does nothing else), all in the same run. Each
# command's time is the median of its runs in each round, and of those the
# median over the rounds: a machine busy with other work adds outliers, and
# medians keep them out. The ratio is to the empty program. Every run writes a new output file (the last one is removed
# beforehand, untimed), as a batch conversion does: overwriting a file would
# add the file system's own flush on close (ext4 does that for a file cut to
# nothing), which no program can spare.
#
#   bench/startup.sh [BUILD_DIR] [RUNS] [ROUNDS]
#
# The sample of a kind is the largest file of its samples folder up to 8 KB
# that the converter takes without a message. Needs hyperfine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
runs=${2:-200}
rounds=${3:-5}
samples=$here/../../shared/samples

if ! command -v hyperfine >/dev/null; then
  KELVARO_BENCH_DEPS=1 bash "$here/../scripts/deps.sh"
  command -v hyperfine >/dev/null || { echo "startup: hyperfine is needed" >&2; exit 1; }
fi
[ -d "$build/bin" ] || { echo "startup: no $build/bin: build first" >&2; exit 1; }
bin=$(cd "$build/bin" && pwd)
empty=$(cd "$build" && pwd)/bench/startup_empty
spawn=$(cd "$build" && pwd)/bench/startup_spawn
for f in "$empty" "$spawn"; do
  [ -x "$f" ] || { echo "startup: $f is missing: build the $(basename "$f") target" >&2; exit 1; }
done
[ -d "$samples" ] || { echo "startup: no samples folder $samples: nothing to measure" >&2; exit 0; }
samples=$(cd "$samples" && pwd)

kind_of() {
  case $1 in
    textin) echo dos-text ;;
    textout) echo apple-text ;;
    plainout|wordsout) echo appleworks-wp ;;
    wordsin) echo wordperfect ;;
    rowsout|baseout) echo appleworks-db ;;
    basein) echo dbase ;;
    rowsin) echo dos-text ;;  # no delimited-text samples: DOS text, a line per record
    sheetin) echo lotus ;;
    sheetout) echo appleworks-ss ;;
  esac
}

work=$(mktemp -d /tmp/kvstart.XXXXXX)
# The buffer's address: this run's own, so that parallel runs stay apart.
seg=$(printf '%04X' $((0x5000 + $$ % 0x2000)))
off=0B0B
shm=/dev/shm/kelvaro-$seg-$off
trap 'rm -rf "$work"; rm -f "$shm"' EXIT
head -c 256 /dev/zero > "$shm"
cd "$work"

# Picks the sample for a program: the largest clean conversion up to 8 KB.
pick() {
  local prog=$1 dir=$2 f
  while IFS= read -r f; do
    ln -sf "$f" sample.$prog
    head -c 256 /dev/zero > "$shm"
    if "$bin/$prog" sample.$prog out.$prog "/\$$seg:$off" >/dev/null 2>&1 &&
       [ -z "$(tr -d '\0' < "$shm")" ]; then
      echo "$f"
      return
    fi
  done < <(find "$dir" -maxdepth 1 -type f -size -8193c -printf '%s\t%p\n' | sort -rn | cut -f2)
  rm -f sample.$prog
}

# hyperfine -N splits a command at blanks and keeps what is in quotes whole.
# The second yardstick: the empty program started by a host that does
# nothing else, the least `kelvaro PROGRAM` can cost.
names=(empty "empty, spawned")
cmds=("'$empty'" "'$spawn' '$empty'")
preps=(true true)
notes=("" "vfork, exec and wait: the least a host costs")
for p in "$bin"/*; do
  prog=$(basename "$p")
  kind=$(kind_of "$prog")
  [ -n "$kind" ] && [ -x "$p" ] || continue
  if [ ! -d "$samples/$kind" ]; then
    echo "startup: $prog skipped: no samples of $kind" >&2
    continue
  fi
  f=$(pick "$prog" "$samples/$kind")
  if [ -z "$f" ]; then
    echo "startup: $prog skipped: no sample of $kind up to 8 KB converts cleanly" >&2
    continue
  fi
  note="$kind/$(basename "$f"), $(stat -c %s "$f") bytes"
  names+=("$prog" "kelvaro $prog")
  cmds+=("'$bin/$prog' sample.$prog out.$prog /\$$seg:$off" "'$bin/kelvaro' $prog sample.$prog hout.$prog")
  preps+=("rm -f out.$prog" "rm -f hout.$prog")
  notes+=("$note" "")
done
[ ${#names[@]} -gt 2 ] || { echo "startup: no converter built with a sample" >&2; exit 0; }

# Rounds alternate over all commands, so that a busy moment of the machine
# does not fall on one of them alone.
args=()
for k in "${!cmds[@]}"; do args+=(--prepare "${preps[$k]}" "${cmds[$k]}"); done
for r in $(seq "$rounds"); do
  hyperfine -N --style none -w 20 -r "$runs" --export-csv "round$r.csv" "${args[@]}" >/dev/null 2>hyperfine.err || { cat hyperfine.err >&2; exit 1; }
done

# Median of command k (0-based) in each round, in ms, one per line.
medians() { for r in $(seq "$rounds"); do awk -F, -v k="$(( $1 + 2 ))" 'NR == k { printf "%.4f\n", $4 * 1000 }' "round$r.csv"; done; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

base=$(medians 0 | median)
printf 'hyperfine -N, %s runs x %s rounds; the median of the runs, then of the rounds; ratio to the empty program\n\n' "$runs" "$rounds"
printf '| %-18s | %9s | %5s | %s |\n' command "time (ms)" ratio sample
printf '|%s|%s|%s|%s|\n' "--------------------" "-----------" "-------" "--------"
for k in "${!names[@]}"; do
  t=$(medians "$k" | median)
  printf '| %-18s | %9.3f | %5.2f | %s |\n' "${names[$k]}" "$t" "$(awk -v a="$t" -v b="$base" 'BEGIN { print a / b }')" "${notes[$k]}"
done
