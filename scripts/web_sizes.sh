#!/usr/bin/env bash
# What each of docin's libraries costs the page: builds the module with
# libwpd alone (the page's), then with libwps and libmwaw each beside it
# and with all three, and prints gzip -9 of each module and the time each
# build took. Leaves build-web/ as scripts/web.sh builds it.
#
#   bash scripts/web_sizes.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export KELVARO_WEB_JOBS=${KELVARO_WEB_JOBS:-6}
size() { gzip -9c build-web/kelvaro.wasm | wc -c; }
build() {
  local start=$SECONDS
  KELVARO_WEB_READERS="$1" bash scripts/web.sh >/dev/null
  echo $((SECONDS - start))
}
build libwpd >/dev/null
base=$(size)
printf '%-22s %9s %9s %8s\n' readers 'gzip -9' added 'build s'
printf '%-22s %9d %9s %8s\n' libwpd "$base" - -
for r in "libwpd libwps" "libwpd libmwaw" "libwpd libwps libmwaw"; do
  t=$(build "$r")
  s=$(size)
  printf '%-22s %9d %9d %8d\n' "$r" "$s" $((s - base)) "$t"
done
build libwpd >/dev/null
