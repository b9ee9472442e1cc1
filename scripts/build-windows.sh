#!/usr/bin/env bash
# Cross-builds the Windows modules with mingw-w64 into build-windows/ (or the folder given as
# $1): tarnhost.dll (with its import library tarnhost.lib), Tarnwick.dlv and the Windows host
# test program, all in <folder>/bin. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
dir=${1:-build-windows}
shift || true
cmake -S . -B "$dir" -G Ninja --toolchain "$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir"
