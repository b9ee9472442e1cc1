#!/usr/bin/env bash
# Builds Tarnwick and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build -DTARNWICK_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
