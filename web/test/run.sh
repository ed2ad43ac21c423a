#!/usr/bin/env bash
# The page's tests in headless Chromium: builds the native programs and the
# page, serves build-web/ on 127.0.0.1 and runs web/test/*.test.js with
# node's test runner. Installs Debian's chromium when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
if ! command -v chromium >/dev/null; then
  if [ "$(id -u)" != 0 ]; then
    echo "web tests: please install chromium" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends chromium >/dev/null
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"${KELVARO_WEB_JOBS:-4}" --target programs >/dev/null
bash scripts/web.sh

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$root/build-web" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/index.html')" 2>/dev/null && break
  sleep 0.1
done

export KELVARO_WEB_URL="http://127.0.0.1:$port/index.html"
export KELVARO_BIN="$root/build/bin/kelvaro"
export KELVARO_SAMPLES="$root/../shared/samples"
export KELVARO_ARTIFACTS="$root/build-web/test-artifacts"
export KELVARO_NODE_MODULES="$root/build-web/npm/node_modules"
export KELVARO_CHROMIUM="$(command -v chromium)"
export KELVARO_SITE="$root/build-web"
# node 20 runs emscripten 3.1.6's loader only without its own fetch.
NODE_OPTIONS=--no-experimental-fetch node --test web/test/*.test.js
