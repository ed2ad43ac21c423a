#!/usr/bin/env bash
# The page's speed and size: the time headless Chromium takes to convert an
# 800K disk image dropped on the page (the median of five drops), and the
# compressed size of the module and the page.
#
#   bash scripts/web_bench.sh [IMAGE]    (default: the 800K disk of the samples)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
image=${1:-$root/../shared/samples/disk-images/simple-sparse.po}
[ -f "$image" ] || { echo "web bench: no image $image" >&2; exit 1; }
[ -f build-web/kelvaro.wasm ] || bash scripts/web.sh
total=0
for f in index.html style.css app.js preview.js worker.js kelvaro.js kelvaro.wasm fflate.js; do
  total=$((total + $(gzip -9c "build-web/$f" | wc -c)))
done
echo "module and page, gzip -9: $total bytes"
echo "offline.js (fetched only by a page opened as a file), gzip -9: $(gzip -9c build-web/offline.js | wc -c) bytes"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/build-web" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
sleep 0.5
KELVARO_WEB_URL="http://127.0.0.1:$port/index.html" KELVARO_NODE_MODULES="$root/build-web/npm/node_modules" \
  node web/test/bench.js "$image"
