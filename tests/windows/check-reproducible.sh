#!/usr/bin/env bash
# Two builds of one tree give the same Tarnwick.dlv, byte for byte: no timestamp, no build
# folder, nothing of the moment in the file.
#   check-reproducible.sh SOURCE WINDOWS_BUILD SECOND_BUILD
# SECOND_BUILD is a build folder of its own, configured like WINDOWS_BUILD (once; later runs
# rebuild what changed), in which only the module and what it links are built.
set -euo pipefail
source=$1 first=$2 second=$3
if [ ! -f "$second/CMakeCache.txt" ]; then
  cmake -S "$source" -B "$second" -G Ninja --toolchain "$source/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTARNWICK_WERROR=ON >"$second.configure.log" 2>&1 ||
    { cat "$second.configure.log" >&2; exit 1; }
fi
cmake --build "$second" --target Tarnwick >/dev/null
if cmp -s "$first/bin/Tarnwick.dlv" "$second/bin/Tarnwick.dlv"; then
  echo "ok   Tarnwick.dlv built in $first and in $second is the same file"
else
  echo "FAIL Tarnwick.dlv differs between $first and $second:"
  cmp "$first/bin/Tarnwick.dlv" "$second/bin/Tarnwick.dlv" | head -n 5
  exit 1
fi
