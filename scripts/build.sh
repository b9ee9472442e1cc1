#!/usr/bin/env bash
# Configures and builds Tarnwick into build/ (or the folder given as $1), after installing
# whatever is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
