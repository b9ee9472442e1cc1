#!/usr/bin/env bash
# Cross-builds this tree for Windows: build-windows-tree.sh SOURCE BUILD
# Configured once (later runs only rebuild what changed), warnings as errors.
set -euo pipefail
source=$1 build=$2
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$source" -B "$build" -G Ninja --toolchain "$source/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTARNWICK_WERROR=ON >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
fi
cmake --build "$build"
