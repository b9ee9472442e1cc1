#!/usr/bin/env bash
# Linking the Windows module again from the same objects gives the same bytes (no timestamp,
# nothing of the moment in the file): check-relink.sh WINDOWS_BUILD
set -euo pipefail
build=$1
module=$build/bin/Tarnwick.dlv
copy=$(mktemp)
trap 'rm -f "$copy"' EXIT
cp "$module" "$copy"
sleep 1  # a timestamp, if any were written, would now differ
rm -f "$module"
cmake --build "$build" --target Tarnwick >/dev/null
if cmp -s "$copy" "$module"; then
  echo "ok   Tarnwick.dlv relinks to the same bytes"
else
  echo "FAIL Tarnwick.dlv differs after relinking:"
  cmp "$copy" "$module" | head -n 5
  exit 1
fi
