#!/usr/bin/env bash
# Builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The page's tests in headless Chromium (builds the WebAssembly module;
# KELVARO_WEB_TESTS=0 leaves them out).
if [ "${KELVARO_WEB_TESTS:-1}" != 0 ]; then
  bash web/test/run.sh
fi
