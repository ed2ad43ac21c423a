# Timing helpers for the benchmark scripts (sourced; `runs` set by the caller).
secs() {  # wall time of one run of "$@", in nanoseconds
  local t0 t1
  t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
  echo $(( t1 - t0 ))
}
best() {  # fastest of $runs runs
  local b=0 t
  for _ in $(seq "$runs"); do
    t=$(secs "$@")
    if [ "$b" -eq 0 ] || [ "$t" -lt "$b" ]; then b=$t; fi
  done
  echo "$b"
}
ms() { awk -v n="$1" 'BEGIN { printf "%8.1f ms", n / 1e6 }'; }
