#!/usr/bin/env bash
# Merges the JSON reports of several `kelvaro convert --json` runs (one file
# each, or standard input) into one: every row as it was, then one line of
# totals, the sums of the runs' totals.
#   scripts/merge_reports.sh reports/*.jsonl > report.jsonl
set -euo pipefail
awk '
  /^\{"totals":\{/ {
    n = split($0, part, /[{}:,"]+/)
    for (i = 1; i < n; i++)
      if (part[i] ~ /^(files|converted|failed|skipped)$/) sum[part[i]] += part[i + 1]
    next
  }
  { print }
  END {
    printf "{\"totals\":{\"files\":%d,\"converted\":%d,\"failed\":%d,\"skipped\":%d}}\n",
      sum["files"], sum["converted"], sum["failed"], sum["skipped"]
  }
' "$@"
